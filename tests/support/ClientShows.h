#pragma once

#include "base/Image.h"
#include "support/PixelMismatch.h"
#include "support/TestPixelFormats.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include <string>

namespace Vonari {

// Decodes updates, serving the server meanwhile, until the client's framebuffer is the
// picture, for at most the given time; empty then, else the last difference.
inline std::string serveUntilClientShows(VncClient& client, const Image& expected,
                                         int milliseconds)
{
    std::string mismatch = "no update came";
    serveUntil(
        [&] {
            client.handleMessage(5);
            if (client.width() != expected.width || client.height() != expected.height) {
                mismatch = "the client's framebuffer is " + std::to_string(client.width()) + "x" +
                           std::to_string(client.height());
                return false;
            }
            Image decoded;
            decoded.wrap(const_cast<uint8_t*>(client.frameBuffer()), client.width(),
                         client.height(), kRgbx);
            mismatch =
                firstPixelMismatch(decoded, expected, {{0, 0, expected.height, expected.width}});
            return mismatch.empty();
        },
        milliseconds);
    return mismatch;
}

} // namespace Vonari
