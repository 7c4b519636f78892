#pragma once

#include "base/Image.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Vonari {

// A generic open-source RFB server, Xvnc, run as a child process on a display of its own and
// serving RFB on 127.0.0.1, when it is installed. Its screen is 24 bits deep at 32 bits a pixel,
// blue in the lowest byte, as the frame format is.
class XvncServer
{
public:
    XvncServer(int32_t width, int32_t height);
    ~XvncServer();
    XvncServer(const XvncServer&) = delete;
    XvncServer& operator=(const XvncServer&) = delete;

    // Where the program is, or empty when it is not installed.
    static std::string program();

    // It started and serves RFB.
    bool isServing() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // Draws the picture over the whole screen, through the X protocol; true once drawn.
    bool show(const Image& picture);
    // The server process's processor seconds so far.
    double cpuSeconds() const;

private:
    bool waitUntilServing(const std::string& xSocket, uint16_t port);

    int32_t width_;
    int32_t height_;
    int display_ = -1;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

} // namespace Vonari
