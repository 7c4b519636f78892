/*
 * Tests the simulated Direct3D 11 device: creating devices and textures, copying, mapping,
 * injected failures and reference counts. The fixture makes one device with its immediate context
 * and releases the textures made through its helpers. Copies and Unmap return nothing, so the
 * tests read their outcome from the pixels and from the list of refusals that sim keeps; calls
 * with an HRESULT are judged by it and by their output pointers. TearDown expects no live COM
 * object, so a test that releases something itself must also take it out of the fixture.
 */
#include "support/TextureDesc.h"

#include <d3d11.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

namespace Vonari {
namespace {

// Width and height differ, so swapped axes show. At four bytes a pixel a packed row is 32 bytes
// and a texture 128.
constexpr UINT kWidth = 8;
constexpr UINT kHeight = 4;
constexpr DWORD kInjected = ERROR_GEN_FAILURE;

D3D11_TEXTURE2D_DESC textureDesc(DXGI_FORMAT format, D3D11_USAGE usage, UINT bind, UINT cpu,
                                 UINT width = kWidth, UINT height = kHeight)
{
    // The qualified name reaches the helper in the outer namespace, which takes the sizes first;
    // this overload moves them last to give them defaults.
    return Vonari::textureDesc(width, height, format, usage, bind, cpu);
}

UINT bytesPerPixel(DXGI_FORMAT format)
{
    // The half-float format is the one format filled here that takes 64 bits a pixel. A format of
    // another size must be added before a texture of it is filled, or its pitch comes out wrong.
    return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
}

// Every byte differs from its neighbours, so a misplaced row or column shows.
std::vector<uint8_t> pattern(std::size_t size, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(size);
    // Counts up and wraps after 255: 128 bytes hold 1 to 128, while the 256 bytes of a half-float
    // texture end in 255 and 0.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class Direct3D : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, which is why the pointers
        // start null and are checked there.
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                    D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
    }
    void TearDown() override
    {
        // Textures and context each hold a reference to the device, so the count can reach zero
        // only once all of them are released.
        for (ID3D11Texture2D* texture : textures)
            texture->Release();
        if (context != nullptr)
            context->Release();
        if (device != nullptr)
            device->Release();
        EXPECT_EQ(sim::liveComObjects(), 0u);
    }

    // A texture this fixture releases; with pixels of the pattern when `filled`.
    ID3D11Texture2D* texture(const D3D11_TEXTURE2D_DESC& desc, bool filled = false)
    {
        // Built whether or not it is used; the pitch given below is the packed row, with no
        // padding between rows.
        const std::vector<uint8_t> pixels =
            pattern(std::size_t(desc.Width) * bytesPerPixel(desc.Format) * desc.Height);
        const D3D11_SUBRESOURCE_DATA data{pixels.data(), desc.Width * bytesPerPixel(desc.Format),
                                          0};
        ID3D11Texture2D* made = nullptr;
        // A non-fatal check, because the ASSERT macros need a function that returns void. A
        // refused creation therefore returns null to the caller.
        EXPECT_EQ(device->CreateTexture2D(&desc, filled ? &data : nullptr, &made), S_OK);
        if (made != nullptr)
            textures.push_back(made);
        return made;
    }
    ID3D11Texture2D* defaultTexture(DXGI_FORMAT format, bool filled, UINT width = kWidth,
                                    UINT height = kHeight)
    {
        return texture(textureDesc(format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                   width, height),
                       filled);
    }
    ID3D11Texture2D* stagingTexture(DXGI_FORMAT format, UINT width = kWidth,
                                    UINT height = kHeight)
    {
        // No bind flags and read access: the combination that the creation cases show to be
        // accepted for staging.
        return texture(
            textureDesc(format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, width, height));
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Holds one reference for each texture. A test that releases one of these itself has to take
    // it out first, or TearDown releases it a second time.
    std::vector<ID3D11Texture2D*> textures;
};

struct CreationCase
{
    const char* name;
    DXGI_FORMAT format;
    D3D11_USAGE usage;
    UINT bind;
    UINT cpu;
    bool initialData;
    // Whether creation succeeds, both for the trial call without an output pointer and for the
    // real one.
    bool accepted;
};

// Several cases differ from an accepted one in a single field: StagingBound adds a bind flag to
// StagingForReading, StagingWithoutCpuAccess drops its CPU access, ImmutableWithoutData lacks the
// pixels, and DynamicRead asks to read where DynamicWritten writes. A refusal can so be laid to
// that field.
constexpr CreationCase kCreationCases[] = {
    {"StagingForReading", DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0,
     D3D11_CPU_ACCESS_READ, false, true},
    {"StagingBound", DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE,
     D3D11_CPU_ACCESS_READ, false, false},
    {"StagingWithoutCpuAccess", DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, 0, false,
     false},
    {"DefaultRenderTarget", DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_USAGE_DEFAULT,
     D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, false, true},
    {"DefaultReadByCpu", DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
     D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ, false, false},
    {"ImmutableWithData", DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_IMMUTABLE,
     D3D11_BIND_SHADER_RESOURCE, 0, true, true},
    {"ImmutableWithoutData", DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_IMMUTABLE,
     D3D11_BIND_SHADER_RESOURCE, 0, false, false},
    {"DynamicWritten", DXGI_FORMAT_B8G8R8X8_UNORM, D3D11_USAGE_DYNAMIC,
     D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, false, true},
    {"DynamicRead", DXGI_FORMAT_B8G8R8X8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
     D3D11_CPU_ACCESS_READ, false, false},
    {"UnmodelledFormat", DXGI_FORMAT(2), D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
     false, false},
};

TEST_F(Direct3D, CreationRefusesWhatDirect3DRefusesOfUsageBindingAndCpuAccess)
{
    for (const CreationCase& c : kCreationCases) {
        SCOPED_TRACE(c.name);
        const D3D11_TEXTURE2D_DESC desc = textureDesc(c.format, c.usage, c.bind, c.cpu);
        // Eight bytes a pixel is the widest format used here, so 256 bytes are enough for each
        // case. The pitch of 64 then leaves slack after a row of four-byte pixels.
        const std::vector<uint8_t> pixels = pattern(kWidth * 8 * kHeight);
        const D3D11_SUBRESOURCE_DATA data{pixels.data(), kWidth * 8, 0};
        const D3D11_SUBRESOURCE_DATA* initial = c.initialData ? &data : nullptr;

        // Without an output pointer Direct3D only validates: a good description gives S_FALSE
        // instead of S_OK, and there is no object to release.
        EXPECT_EQ(device->CreateTexture2D(&desc, initial, nullptr),
                  c.accepted ? S_FALSE : E_INVALIDARG);
        // A stale value, which a refusal must not leave behind.
        ID3D11Texture2D* made = reinterpret_cast<ID3D11Texture2D*>(device);
        EXPECT_EQ(device->CreateTexture2D(&desc, initial, &made), c.accepted ? S_OK : E_INVALIDARG);
        EXPECT_EQ(made != nullptr, c.accepted);
        if (made == nullptr)
            continue;
        D3D11_TEXTURE2D_DESC back{};
        made->GetDesc(&back);
        // The description consists of 32-bit fields without padding, so comparing bytes compares
        // each field and nothing else.
        EXPECT_EQ(std::memcmp(&back, &desc, sizeof desc), 0);
        made->Release();
    }
    D3D11_TEXTURE2D_DESC mips = textureDesc(DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0);
    mips.MipLevels = 0;
    EXPECT_EQ(device->CreateTexture2D(&mips, nullptr, nullptr), E_INVALIDARG);
}

struct FormatCopyCase
{
    DXGI_FORMAT source;
    DXGI_FORMAT destination;
    bool copies;
};

// Direct3D copies only between formats of one group: the same bit layout.
constexpr FormatCopyCase kFormatCopyCases[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, false},
    {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, true},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM, true},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, true},
};

TEST_F(Direct3D, CopiesRunOnlyWithinAFormatGroupAndARefusedOneLeavesTheDestination)
{
    for (const FormatCopyCase& c : kFormatCopyCases) {
        SCOPED_TRACE(testing::Message() << c.source << " to " << c.destination);
        ID3D11Texture2D* source = defaultTexture(c.source, true);
        ID3D11Texture2D* destination = defaultTexture(c.destination, false);
        // Taken before the copies, so a refused copy can be shown to have changed nothing.
        const std::vector<uint8_t> before = sim::texturePixels(destination);

        // The same whole-texture copy by both calls; a null box means the entire source. Neither
        // returns a result, so a refusal shows only in the list and in the untouched pixels.
        context->CopyResource(destination, source);
        context->CopySubresourceRegion(destination, 0, 0, 0, 0, source, 0, nullptr);

        if (c.copies) {
            EXPECT_EQ(sim::texturePixels(destination), sim::texturePixels(source));
            EXPECT_TRUE(sim::direct3DRefusals().empty());
        } else {
            EXPECT_EQ(sim::texturePixels(destination), before);
            const std::vector<sim::Direct3DRefusal> refusals = sim::direct3DRefusals();
            // One refusal for each of the two calls, in the order they were made.
            ASSERT_EQ(refusals.size(), 2u);
            EXPECT_EQ(refusals[0].call, "CopyResource");
            EXPECT_EQ(refusals[1].call, "CopySubresourceRegion");
            EXPECT_EQ(refusals[0].reason, "formats of different groups");
        }
        // Empties the refusal list, so the next case counts from zero.
        sim::resetDirect3D();
    }
}

TEST_F(Direct3D, ACopyBoxMustLieInTheSourceAndItsRegionInTheDestination)
{
    ID3D11Texture2D* source = defaultTexture(DXGI_FORMAT_B8G8R8A8_UNORM, true);
    ID3D11Texture2D* destination = defaultTexture(DXGI_FORMAT_B8G8R8A8_UNORM, false);
    const std::vector<uint8_t> blank = sim::texturePixels(destination);

    struct RefusedCase
    {
        const char* name;
        D3D11_BOX box;
        UINT x;
        UINT y;
        const char* reason;
    };
    // Right and bottom edges are exclusive. A right edge of 9 passes the width of 8, and a bottom
    // edge of 5 passes the height of 4. A box four wide placed at x = 5 would end at 9, and y = 4
    // is the first row below the destination.
    const RefusedCase refused[] = {
        {"RightOutside", {4, 0, 0, kWidth + 1, 2, 1}, 0, 0, "a source box outside the source"},
        {"BottomOutside", {0, 2, 0, 4, kHeight + 1, 1}, 0, 0, "a source box outside the source"},
        {"PastTheDestination", {0, 0, 0, 4, 2, 1}, kWidth - 3, 0,
         "a region outside the destination"},
        {"BelowTheDestination", {0, 0, 0, 4, 2, 1}, 0, kHeight, "a region outside the destination"},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.name);
        context->CopySubresourceRegion(destination, 0, c.x, c.y, 0, source, 0, &c.box);
        // A box that is partly outside is not clipped: no pixel is copied, not even those that
        // would fit.
        EXPECT_EQ(sim::texturePixels(destination), blank);
        const std::vector<sim::Direct3DRefusal> refusals = sim::direct3DRefusals();
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].reason, c.reason);
        // Clears the refusals for the next case but must leave both textures usable, since the
        // loop and the copies after it go on with them.
        sim::resetDirect3D();
    }

    // An empty box copies nothing and is no fault.
    const D3D11_BOX empty{2, 1, 0, 2, 3, 1};
    // Left and right are both 2, so the box has no width although it spans two rows.
    context->CopySubresourceRegion(destination, 0, 0, 0, 0, source, 0, &empty);
    EXPECT_EQ(sim::texturePixels(destination), blank);
    EXPECT_TRUE(sim::direct3DRefusals().empty());

    // Columns 2 to 4 of rows 1 and 2 land at (5, 2).
    const D3D11_BOX box{2, 1, 0, 5, 3, 1};
    context->CopySubresourceRegion(destination, 0, 5, 2, 0, source, 0, &box);
    EXPECT_TRUE(sim::direct3DRefusals().empty());
    const std::vector<uint8_t> from = sim::texturePixels(source);
    const std::vector<uint8_t> to = sim::texturePixels(destination);
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            // No upper bounds are needed: a region three wide and two high at (5, 2) ends exactly
            // at the texture's corner, (8, 4).
            const bool inRegion = x >= 5 && y >= 2;
            const std::size_t at = (std::size_t(y) * kWidth + x) * 4;
            // Maps a destination pixel back to its source, three columns left and one row up: (6,
            // 3) comes from (3, 2), at byte (2 * 8 + 3) * 4 = 76. Outside the region the unsigned
            // subtraction may wrap, which does no harm because the value is then not used as an
            // index.
            const std::size_t origin = (std::size_t(y - 2 + 1) * kWidth + (x - 5 + 2)) * 4;
            // Pixels outside the region are compared with the blank copy, so a write beyond the
            // box shows too.
            EXPECT_EQ(std::memcmp(&to[at], inRegion ? &from[origin] : &blank[at], 4), 0)
                << x << ',' << y;
        }
}

TEST_F(Direct3D, CopiesRefuseSizesTexturesOfAnotherDeviceAndMappedEnds)
{
    ID3D11Texture2D* source = defaultTexture(DXGI_FORMAT_B8G8R8A8_UNORM, true);
    ID3D11Texture2D* wider = defaultTexture(DXGI_FORMAT_B8G8R8A8_UNORM, false, kWidth + 1);
    // Nine columns against eight: CopyResource takes no box, so both textures need the same size.
    context->CopyResource(wider, source);

    ID3D11Device* other = nullptr;
    // A second device, whose texture must not be the target of a copy by the first one's context.
    // Both are released by hand, since the fixture does not know them.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &other, nullptr, nullptr),
              S_OK);
    const D3D11_TEXTURE2D_DESC desc =
        textureDesc(DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0);
    ID3D11Texture2D* foreign = nullptr;
    ASSERT_EQ(other->CreateTexture2D(&desc, nullptr, &foreign), S_OK);
    context->CopyResource(foreign, source);
    foreign->Release();
    other->Release();

    ID3D11Texture2D* staging = stagingTexture(DXGI_FORMAT_B8G8R8A8_UNORM);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Sizes and formats match here, so the mapping alone is the reason for the refusal; it ends
    // before the next copy.
    context->CopyResource(staging, source);
    context->Unmap(staging, 0);
    context->CopyResource(source, source);

    // Four refused copies, listed in call order, so each index below belongs to one of the calls
    // above.
    const std::vector<sim::Direct3DRefusal> refusals = sim::direct3DRefusals();
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_EQ(refusals[0].reason, "textures of different sizes");
    EXPECT_EQ(refusals[1].reason, "not a texture of this device");
    EXPECT_EQ(refusals[2].reason, "a mapped texture");
    EXPECT_EQ(refusals[3].reason, "the same texture at both ends");
}

TEST_F(Direct3D, MapReadsAStagingTextureWithRowsWiderThanItsPixels)
{
    ID3D11Texture2D* source = defaultTexture(DXGI_FORMAT_B8G8R8A8_UNORM, true);
    ID3D11Texture2D* staging = stagingTexture(DXGI_FORMAT_B8G8R8A8_UNORM);
    context->CopyResource(staging, source);

    D3D11_MAPPED_SUBRESOURCE mapped{};
    // The source has default usage and no CPU access. The failed call must leave no pointer to
    // pixels behind.
    EXPECT_EQ(context->Map(source, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(mapped.pData, nullptr);
    // The staging texture was created with read access alone, so mapping it for writing is
    // refused.
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    D3D11_MAPPED_SUBRESOURCE again{};
    // A texture that is mapped cannot be mapped again until Unmap.
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &again), E_INVALIDARG);

    const UINT packed = kWidth * 4;
    // Strictly more than the 32 packed bytes, so each row is followed by padding and a reader has
    // to step by RowPitch.
    EXPECT_GT(mapped.RowPitch, packed);
    EXPECT_EQ(mapped.DepthPitch, mapped.RowPitch * kHeight);
    const std::vector<uint8_t> expected = sim::texturePixels(source);
    const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
    for (UINT y = 0; y < kHeight; ++y)
        EXPECT_EQ(std::memcmp(bytes + std::size_t(y) * mapped.RowPitch, &expected[y * packed],
                              packed),
                  0)
            << "row " << y;
    // Code that steps by the packed width reads padding for the second row.
    EXPECT_NE(std::memcmp(bytes + packed, &expected[packed], packed), 0);
    context->Unmap(staging, 0);
    // The three refused Map calls above are not in this list: they reported through their result.
    EXPECT_TRUE(sim::direct3DRefusals().empty());

    // The texture is no longer mapped. Unmap returns nothing, so the mistake has to appear as a
    // refusal.
    context->Unmap(staging, 0);
    ASSERT_EQ(sim::direct3DRefusals().size(), 1u);
    EXPECT_EQ(sim::direct3DRefusals()[0].call, "Unmap");
}

TEST_F(Direct3D, CreationAndMapFailWhenTold)
{
    ID3D11Texture2D* staging = stagingTexture(DXGI_FORMAT_B8G8R8A8_UNORM);
    // The failure is given as a Win32 code and comes back as an HRESULT: ERROR_GEN_FAILURE is 31,
    // which becomes 0x8007001F.
    sim::failNext("ID3D11DeviceContext::Map", kInjected);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), HRESULT_FROM_WIN32(kInjected));
    EXPECT_EQ(mapped.pData, nullptr);

    sim::failNext("ID3D11Device::CreateTexture2D", kInjected);
    const D3D11_TEXTURE2D_DESC desc =
        textureDesc(DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0);
    ID3D11Texture2D* texture = nullptr;
    // The description is valid, so the result can come only from the injected failure, and the
    // output stays null.
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), HRESULT_FROM_WIN32(kInjected));
    EXPECT_EQ(texture, nullptr);

    // Already an HRESULT with the failure bit set. It comes back unchanged, as HRESULT_FROM_WIN32
    // leaves such values alone.
    constexpr HRESULT kDeviceRemoved = HRESULT(0x887A0005);
    sim::failNext("D3D11CreateDevice", DWORD(kDeviceRemoved));
    ID3D11Device* failed = nullptr;
    ID3D11DeviceContext* failedContext = nullptr;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &failed, nullptr, &failedContext),
              kDeviceRemoved);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(failedContext, nullptr);
}

TEST_F(Direct3D, DeviceCreationTakesTheLevelAskedForAndMakesANewDeviceEachTime)
{
    // Levels are tried in the order given, so the first one, 10_1, is the one expected.
    const D3D_FEATURE_LEVEL asked[] = {D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL level{};
    ID3D11Device* second = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, asked, 2,
                                D3D11_SDK_VERSION, &second, &level, nullptr),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_1);
    EXPECT_NE(second, device);
    // Counts the fixture's device as well as this one.
    EXPECT_EQ(sim::devicesCreated(), 2u);
    second->Release();

    // A device released and made again is another object, though nothing else was made between.
    ID3D11Device* third = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &third, &level, nullptr),
              S_OK);
    // With no list of levels Direct3D tries its default one, which starts at 11_0; 11_1 has to be
    // asked for by name.
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    EXPECT_NE(third, second);
    third->Release();

    ID3D11Device* none = nullptr;
    // An unknown driver type is meant for use with an explicit adapter, and none is given. The
    // call after it fails on the SDK version alone.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &none, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION + 1, &none, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

// Each driver type answers as the test chose, whatever the other does; a type that offers
// less than every level asked for comes up at none of them.
TEST(Direct3DDriverTypes, EachTypeAnswersItsOwnResultAndLevelAndEveryRequestIsKept)
{
    // Set before a device is made. The test does without the fixture, whose SetUp needs a working
    // hardware device and would add a request of its own to the list counted below.
    sim::setDriverTypeResult(D3D_DRIVER_TYPE_HARDWARE, DXGI_ERROR_UNSUPPORTED);
    sim::setDriverTypeLevel(D3D_DRIVER_TYPE_WARP, D3D_FEATURE_LEVEL_11_0);
    sim::setDriverTypeLevel(D3D_DRIVER_TYPE_REFERENCE, D3D_FEATURE_LEVEL_10_1);
    // WARP offers 11_0 at best, so it passes over 11_1 and takes the second entry. The reference
    // type stops at 10_1, below both entries, and fails with E_INVALIDARG.
    const D3D_FEATURE_LEVEL asked[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    const struct
    {
        D3D_DRIVER_TYPE type;
        HRESULT result;
        D3D_FEATURE_LEVEL level; // when it comes up
    } answers[] = {
        {D3D_DRIVER_TYPE_HARDWARE, DXGI_ERROR_UNSUPPORTED, {}},
        {D3D_DRIVER_TYPE_WARP, S_OK, D3D_FEATURE_LEVEL_11_0},
        {D3D_DRIVER_TYPE_REFERENCE, E_INVALIDARG, {}},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.type);
        ID3D11Device* made = nullptr;
        D3D_FEATURE_LEVEL level{};
        ASSERT_EQ(D3D11CreateDevice(nullptr, answer.type, nullptr, 0, asked, 2, D3D11_SDK_VERSION,
                                    &made, &level, nullptr),
                  answer.result);
        EXPECT_EQ(made != nullptr, SUCCEEDED(answer.result));
        if (made != nullptr) {
            EXPECT_EQ(level, answer.level);
            made->Release();
        }
    }
    // Below its best the reference type still comes up at a lower level it was asked for.
    const D3D_FEATURE_LEVEL lower[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL level{};
    // No device is asked for, so success is S_FALSE, yet the level is still written. The type's
    // best is 10_1, which rules out 11_0 and leaves 10_0.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, lower, 2,
                                D3D11_SDK_VERSION, nullptr, &level, nullptr),
              S_FALSE);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);

    const std::vector<sim::DeviceRequest> requests = sim::deviceRequests();
    // Three from the loop and one after it: failed requests are kept, and so is the one that asked
    // for no device.
    ASSERT_EQ(requests.size(), 4u);
    const std::vector<D3D_FEATURE_LEVEL> askedLevels(std::begin(asked), std::end(asked));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].driverType, answers[i].type);
        EXPECT_EQ(requests[i].levels, askedLevels);
    }
    EXPECT_EQ(requests[3].levels,
              std::vector<D3D_FEATURE_LEVEL>(std::begin(lower), std::end(lower)));

    // Drops the chosen answers along with the requests: the hardware type, unsupported until now,
    // comes up below at the first level asked for.
    sim::resetDirect3D();
    EXPECT_TRUE(sim::deviceRequests().empty());
    ID3D11Device* made = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, asked, 2,
                                D3D11_SDK_VERSION, &made, &level, nullptr),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_1);
    made->Release();
}

TEST_F(Direct3D, ReferenceCountsBehaveAsComsAndComeBackToZero)
{
    ID3D11Texture2D* texture = defaultTexture(DXGI_FORMAT_B8G8R8A8_UNORM, false);
    // The device and the texture. The context is not counted on its own: the count is 1 further
    // down while the context is still held.
    EXPECT_EQ(sim::liveComObjects(), 2u);

    ID3D11Resource* resource = nullptr;
    ASSERT_EQ(texture->QueryInterface(IID_PPV_ARGS(&resource)), S_OK);
    EXPECT_EQ(static_cast<ID3D11Resource*>(texture), resource);
    // QueryInterface added a reference; giving it back leaves the texture's original one.
    EXPECT_EQ(resource->Release(), 1u);
    // Starts as a valid pointer, so the check below fails unless the refused query sets it to
    // null.
    ID3D11Device* notATexture = device;
    EXPECT_EQ(texture->QueryInterface(IID_PPV_ARGS(&notATexture)), E_NOINTERFACE);
    EXPECT_EQ(notATexture, nullptr);

    ID3D11Device* owner = nullptr;
    // GetDevice and GetImmediateContext each add a reference, which the test has to release or the
    // exact counts below would be off.
    texture->GetDevice(&owner);
    EXPECT_EQ(owner, device);
    ID3D11DeviceContext* same = nullptr;
    device->GetImmediateContext(&same);
    EXPECT_EQ(same, context);
    same->Release();
    owner->Release();

    // The texture and the context hold the device: its own reference is not the last.
    device->AddRef();
    // Three remain: the fixture's own, the texture's and the context's.
    EXPECT_EQ(device->Release(), 3u);
    // Takes the texture over from the fixture before releasing it by hand, so TearDown does not
    // release it again.
    textures.clear();
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(sim::liveComObjects(), 1u);
    context->Release();
    // Set to null, as the device is below, so that TearDown skips what is already released.
    context = nullptr;
    // Reaches zero only because the texture and the context have let go of the device before.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(sim::liveComObjects(), 0u);
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
}

TEST_F(Direct3D, ALeakAndAnExtraReleaseShow)
{
    const D3D11_TEXTURE2D_DESC desc =
        textureDesc(DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0);
    // Made directly on the device and not through the helper, so TearDown will not release it and
    // the live count shows it.
    ID3D11Texture2D* leaked = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &leaked), S_OK);
    EXPECT_EQ(sim::liveComObjects(), 2u);

    leaked->Release();
    EXPECT_EQ(sim::liveComObjects(), 1u);
    // One release too many. The simulation answers 0 and counts the call, where a real object
    // would already be gone.
    EXPECT_EQ(leaked->Release(), 0u);
    D3D11_TEXTURE2D_DESC unread{};
    leaked->GetDesc(&unread);
    // GetDesc on the released texture leaves the zeroed description at zero and counts as the
    // second such call.
    EXPECT_EQ(unread.Width, 0u);
    EXPECT_EQ(sim::callsOnReleasedObjects(), 2u);

    context->Release();
    // The context behaves in the same way, which brings the count to three.
    EXPECT_EQ(context->Release(), 0u);
    context = nullptr;
    EXPECT_EQ(sim::callsOnReleasedObjects(), 3u);
    // This test's faults are the point: the machine forgets them, so the run's check passes.
    sim::resetDirect3D();
    // The device outlives the reset, so it still has to be released for TearDown to find no live
    // object.
    device->Release();
    device = nullptr;
}

} // namespace
} // namespace Vonari
