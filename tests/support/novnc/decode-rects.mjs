// Draws FramebufferUpdates with noVNC's own decoders, outside any browser, so that a test can
// see what that client would show.
//
// Standard input: the framebuffer's width and height (U16 each), then FramebufferUpdate
// messages as a plain RFB client receives them, to the end of the input; every number
// big-endian, as on the wire.
// Standard output: after each update, the whole framebuffer in noVNC's pixel format (32 bpp,
// little-endian, red shift 0, green 8, blue 16: the bytes R, G, B, X), row by row; 0 where
// no rectangle has drawn.
// A rectangle the decoders reject, or one the input ends inside, ends the run with status 1
// and one line on standard error.

import { Buffer } from "node:buffer";
import process from "node:process";

import jpeg from "jpeg-js";

// The few browser globals the decoders' modules reach for while loading.
globalThis.window ??= globalThis;
globalThis.WebSocket ??= { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 };

// The package exports its RFB client alone; its decoders are reached by path.
const core = new URL("node_modules/@novnc/novnc/core/", import.meta.url);
const load = async (file) => (await import(new URL(file, core))).default;

const Websock = await load("websock.js");
const decoders = new Map([
    [0, new (await load("decoders/raw.js"))()],
    [1, new (await load("decoders/copyrect.js"))()],
    [5, new (await load("decoders/hextile.js"))()],
    [6, new (await load("decoders/zlib.js"))()],
    [16, new (await load("decoders/zrle.js"))()],
    [21, new (await load("decoders/jpeg.js"))()],
]);
// What the client asks for unless it is short of colours.
const kDepth = 24;

// The display calls the decoders make, drawn into a plain array as noVNC's canvas holds it.
class Framebuffer {
    constructor(width, height) {
        this.width = width;
        this.height = height;
        this.pixels = new Uint8Array(width * height * 4);
    }

    blitImage(x, y, width, height, data, offset) {
        for (let row = 0; row < height; ++row) {
            const from = offset + row * width * 4;
            this.pixels.set(data.subarray(from, from + width * 4),
                            ((y + row) * this.width + x) * 4);
        }
    }

    fillRect(x, y, width, height, colour) {
        const pixel = [colour[0], colour[1], colour[2], 255];
        for (let row = y; row < y + height; ++row) {
            for (let column = x; column < x + width; ++column)
                this.pixels.set(pixel, (row * this.width + column) * 4);
        }
    }

    // A canvas copying onto itself reads every source pixel before it writes any.
    copyImage(oldX, oldY, newX, newY, width, height) {
        const rows = [];
        for (let row = 0; row < height; ++row) {
            const from = ((oldY + row) * this.width + oldX) * 4;
            rows.push(this.pixels.slice(from, from + width * 4));
        }
        rows.forEach((data, row) => this.blitImage(newX, newY + row, width, 1, data, 0));
    }

    // The browser's image decoder, which noVNC hands each JPEG rectangle to.
    imageRect(x, y, width, height, mime, data) {
        if (width === 0 || height === 0)
            return;
        if (mime !== "image/jpeg")
            throw new Error("an image of type " + mime);
        const image = jpeg.decode(data, { useTArray: true, formatAsRGBA: true });
        // noVNC refuses to draw an image of another size than its rectangle.
        if (image.width !== width || image.height !== height)
            throw new Error("the JPEG is " + image.width + " x " + image.height);
        this.blitImage(x, y, width, height, image.data, 0);
    }
}

// The receive queue the decoders read from, filled once with the whole input.
function queueOf(input) {
    const channel = {
        send() {}, close() {}, binaryType: "", onerror: null, onmessage: null, onopen: null,
        protocol: "", readyState: WebSocket.OPEN,
    };
    const sock = new Websock();
    sock.attach(channel);
    const bytes = input.buffer.slice(input.byteOffset, input.byteOffset + input.length);
    channel.onmessage({ data: bytes });
    return sock;
}

function need(sock, bytes, what) {
    if (sock.rQwait(what, bytes))
        throw new Error("the input ends inside " + what);
}

function drawUpdate(sock, framebuffer, update) {
    need(sock, 4, "an update's header");
    const type = sock.rQshift8();
    if (type !== 0)
        throw new Error("message " + type + " where update " + update + " should begin");
    sock.rQskipBytes(1);
    const count = sock.rQshift16();
    for (let i = 0; i < count; ++i) {
        need(sock, 12, "a rectangle's header");
        const x = sock.rQshift16();
        const y = sock.rQshift16();
        const width = sock.rQshift16();
        const height = sock.rQshift16();
        const encoding = sock.rQshift32() | 0;
        const where = "update " + update + ", rectangle " + i + " (encoding " + encoding + ", "
            + width + " x " + height + " at " + x + ", " + y + ")";
        const decoder = decoders.get(encoding);
        if (decoder === undefined)
            throw new Error(where + ": noVNC has no decoder for the encoding");
        if (x + width > framebuffer.width || y + height > framebuffer.height)
            throw new Error(where + ": outside the framebuffer");
        try {
            if (!decoder.decodeRect(x, y, width, height, sock, framebuffer, kDepth))
                throw new Error("the input ends inside it");
        } catch (error) {
            throw new Error(where + ": " + error.message);
        }
    }
}

const chunks = [];
for await (const chunk of process.stdin)
    chunks.push(chunk);
const sock = queueOf(Buffer.concat(chunks));
try {
    need(sock, 4, "the framebuffer size");
    const framebuffer = new Framebuffer(sock.rQshift16(), sock.rQshift16());
    for (let update = 0; sock.rQlen() > 0; ++update) {
        drawUpdate(sock, framebuffer, update);
        process.stdout.write(framebuffer.pixels.slice());
    }
} catch (error) {
    process.stderr.write(error.message + "\n");
    process.exitCode = 1;
}
