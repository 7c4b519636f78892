// Fits the desktop texture into the output size by the CPU fit's integer rules, so that a
// client sees the same bytes from either path. One thread writes one 32-bit element: a BGRX
// pixel, or four grey pixels with the leftmost in the low byte. Kept to what both the Direct3D
// compiler and glslang's HLSL front end accept.

cbuffer Params : register(b0)
{
    int2 gSrcOrigin;   // the source area used
    int2 gSrcSpan;
    int2 gContentPos;  // the picture in the output; around it bars of 0
    int2 gContentSize;
    int2 gDstSize;
    int gGrayscale;
    int gBilinear;
    int gStrideUints;  // elements per output row
    int3 gPad;
};

Texture2D<float4> gSource : register(t0);
RWStructuredBuffer<uint> gOutput : register(u0);

static const int kOne = 65536;
static const int kMaxTaps = 16;

// Red, green and blue of a source texel as bytes; the view gives this order for BGRA and RGBA.
uint3 texel(int x, int y)
{
    float4 value = gSource.Load(int3(x, y, 0));
    return uint3(round(value.rgb * 255.0));
}

// The area taps of output index i over srcN source pixels into dstN, as the CPU's coverage
// table builds them; returns the count, the first source index through first.
int coverage(int i, int srcN, int dstN, out int first, out uint weights[kMaxTaps])
{
    int start = i * srcN;
    int end = (i + 1) * srcN;
    first = start / dstN;
    int s = ((start % dstN) * kOne) / dstN;
    int e = ((end / dstN - first) * kOne) + ((end % dstN) * kOne) / dstN;
    if (e <= s)
        e = s + 1;
    int count = min((e - 1) / kOne + 1, kMaxTaps);
    if (first + count > srcN)
        count = srcN - first;
    count = max(count, 1);
    e = min(e, count * kOne);
    int step = e - s;
    int sum = 0;
    for (int p = 0; p < kMaxTaps; ++p) {
        int overlap = 0;
        if (p < count)
            overlap = max(0, min(e, (p + 1) * kOne) - max(s, p * kOne));
        int weight = overlap * 256 / step;
        weights[p] = uint(weight);
        sum += weight;
    }
    // Truncation loses less than one 256th a tap; it goes back to the first taps.
    for (int q = 0; sum < 256; q = (q + 1) % count) {
        weights[q] += 1;
        ++sum;
    }
    return count;
}

uint3 sampleArea(int cx, int cy)
{
    int firstX;
    int firstY;
    uint wx[kMaxTaps];
    uint wy[kMaxTaps];
    int countX = coverage(cx, gSrcSpan.x, gContentSize.x, firstX, wx);
    int countY = coverage(cy, gSrcSpan.y, gContentSize.y, firstY, wy);
    uint3 sum = uint3(0, 0, 0);
    for (int j = 0; j < countY; ++j) {
        uint3 row = uint3(0, 0, 0);
        for (int i = 0; i < countX; ++i)
            row += texel(gSrcOrigin.x + firstX + i, gSrcOrigin.y + firstY + j) * wx[i];
        sum += row * wy[j];
    }
    return sum >> 16;
}

// The two source indices and the weight of the second, in 256ths, for output index i.
int3 bilinearAxis(int i, int srcN, int dstN)
{
    int step = (srcN << 16) / dstN;
    int pos = max(0, step / 2 - 32768 + i * step);
    int index = pos >> 16;
    int frac = pos & 0xFFFF;
    if (index >= srcN - 1) {
        index = srcN - 1;
        frac = 0;
    }
    int next = index + 1 < srcN ? index + 1 : index;
    return int3(index, next, frac >> 8);
}

uint3 blend(uint3 a, uint3 b, uint w)
{
    return (a * (256 - w) + b * w) >> 8;
}

// Horizontal first and back to bytes, then vertical, as the CPU does with its row cache.
uint3 sampleBilinear(int cx, int cy)
{
    int3 ax = bilinearAxis(cx, gSrcSpan.x, gContentSize.x);
    int3 ay = bilinearAxis(cy, gSrcSpan.y, gContentSize.y);
    int x0 = gSrcOrigin.x + ax.x;
    int x1 = gSrcOrigin.x + ax.y;
    int y0 = gSrcOrigin.y + ay.x;
    int y1 = gSrcOrigin.y + ay.y;
    uint3 upper = blend(texel(x0, y0), texel(x1, y0), uint(ax.z));
    uint3 lower = blend(texel(x0, y1), texel(x1, y1), uint(ax.z));
    return blend(upper, lower, uint(ay.z));
}

// False for a bar pixel.
bool contentPixel(int x, int y, out uint3 rgb)
{
    rgb = uint3(0, 0, 0);
    int cx = x - gContentPos.x;
    int cy = y - gContentPos.y;
    if (cx < 0 || cy < 0 || cx >= gContentSize.x || cy >= gContentSize.y)
        return false;
    if (gBilinear != 0)
        rgb = sampleBilinear(cx, cy);
    else
        rgb = sampleArea(cx, cy);
    return true;
}

uint greyPixel(int x, int y)
{
    uint3 rgb;
    if (x >= gDstSize.x || !contentPixel(x, y, rgb))
        return 0;
    return (77 * rgb.r + 150 * rgb.g + 29 * rgb.b) >> 8;
}

uint colourPixel(int x, int y)
{
    uint3 rgb;
    if (!contentPixel(x, y, rgb))
        return 0;
    return rgb.b | (rgb.g << 8) | (rgb.r << 16) | 0xFF000000;
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    int x = int(id.x);
    int y = int(id.y);
    if (x >= gStrideUints || y >= gDstSize.y)
        return;
    uint value = 0;
    if (gGrayscale != 0) {
        for (int k = 0; k < 4; ++k)
            value |= greyPixel(x * 4 + k, y) << (8 * k);
    } else {
        value = colourPixel(x, y);
    }
    gOutput[y * gStrideUints + x] = value;
}
