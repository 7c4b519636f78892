#include "support/VncClient.h"

#include "support/VncLog.h"

#include <rfb/rfbclient.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Vonari {

namespace {

// The key under which the library keeps the wrapper for its callbacks.
char clientTag;

} // namespace

VncClient::VncClient(uint16_t port, VncFormat format, QByteArray encodings)
    : port_(port)
    , format_(format)
    , encodings_(std::move(encodings))
{
    silenceVncClientLog();
}

VncClient::~VncClient()
{
    disconnect();
}

bool VncClient::connect()
{
    disconnect();
    rfbClient* client = rfbGetClient(format_.bitsPerSample, format_.samplesPerPixel,
                                     format_.bytesPerPixel);
    if (client == nullptr)
        return false;
    // The library frees serverHost with the client, so the replacement must come from the heap
    // too, hence strdup and not the bare literal.
    std::free(client->serverHost);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port_;
    // Only the pointer is stored, so encodings_ must stay unchanged for as long as the client
    // lives.
    client->appData.encodingsString = encodings_.constData();
    client->connectTimeout = kTimeoutSeconds;
    client->readTimeout = kTimeoutSeconds;
    rfbClientSetClientData(client, &clientTag, this);
    client->FinishedFrameBufferUpdate = [](rfbClient* updated) {
        ++static_cast<VncClient*>(rfbClientGetClientData(updated, &clientTag))->updates_;
    };
    client->GotXCutText = [](rfbClient* receiving, const char* text, int length) {
        static_cast<VncClient*>(rfbClientGetClientData(receiving, &clientTag))
            ->cutTexts_.emplace_back(text, length);
    };
    updates_ = 0;
    cutTexts_.clear();
    // On failure the library has freed the client itself.
    if (!rfbInitClient(client, nullptr, nullptr))
        return false;
    client_ = client;
    return true;
}

void VncClient::disconnect()
{
    if (client_ == nullptr)
        return;
    // The library leaves the framebuffer to its owner.
    std::free(client_->frameBuffer);
    client_->frameBuffer = nullptr;
    rfbClientCleanup(client_);
    client_ = nullptr;
}

int VncClient::width() const
{
    return client_ ? client_->width : 0;
}

int VncClient::height() const
{
    return client_ ? client_->height : 0;
}

QByteArray VncClient::desktopName() const
{
    return client_ && client_->desktopName ? QByteArray(client_->desktopName) : QByteArray();
}

bool VncClient::handleMessage(int milliseconds)
{
    // WaitForMessage counts in microseconds, so 250 ms becomes 250000. It returns 0 on a time-out
    // and a negative value on an error; both end here, before a read that would wait for data.
    if (client_ == nullptr || WaitForMessage(client_, static_cast<unsigned>(milliseconds) * 1000u) <= 0)
        return false;
    return HandleRFBServerMessage(client_);
}

bool VncClient::requestUpdate(bool incremental)
{
    return client_ != nullptr
        && SendFramebufferUpdateRequest(client_, 0, 0, client_->width, client_->height,
                                        incremental);
}

bool VncClient::sendCutText(QByteArray text)
{
    return client_ != nullptr && SendClientCutText(client_, text.data(), int(text.size()));
}

const uint8_t* VncClient::frameBuffer() const
{
    return client_ ? client_->frameBuffer : nullptr;
}

} // namespace Vonari
