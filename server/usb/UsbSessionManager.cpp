/*
 * Runs the framed client protocol over a USB pipe and keeps at most one session, a UsbLink, open
 * on it. onReadable buffers arriving bytes, processInput cuts them into frames, and frames that
 * open or end a session become actions that run after the state lock is released. Outgoing data
 * passes through sendData, while tick adds pings, the silence limit and retries. Locks are taken
 * in the order inputMutex_, mutex_, sendMutex_, and reports are made with the last two released.
 */
#include "usb/UsbSessionManager.h"

#include "base/IBuffer.h"
#include "base/MutexLock.h"
#include "base/TimeUnits.h"
#include "usb/UsbFormat.h"
#include "usb/UsbLink.h"
#include "usb/UsbLinkTie.h"
#include "usb/UsbLog.h"
#include "usb/UsbPipeRead.h"

#include <QtEndian>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace Vonari {

namespace {

// Received and sent bytes are dumped from this log level on, at most kDumpBytes of them.
constexpr int kDumpLevel = 3;
constexpr size_t kDumpBytes = 32;
constexpr int kThroughputLevel = 2;

// The length shown is the full one even when the bytes are cut: 4096 received bytes print "rx
// 4096: " and at most 32 of them.
void logDump(const char* direction, const char* data, int64_t length)
{
    usbLogDebug(direction + std::to_string(length) + ": "
                + formatHexDump(reinterpret_cast<const uint8_t*>(data), size_t(length), kDumpBytes));
}

} // namespace

UsbSessionManager::UsbSessionManager(std::shared_ptr<IUsbPipe> pipe, Reports reports, Clock& clock)
    : pipe_(std::move(pipe))
    , reports_(std::move(reports))
    , clock_(clock)
    , frame_(kUsbFrameHeaderBytes + IBuffer::kStagingBlockBytes)
{
    received_.reserve(kReceiveReserveBytes);
}

UsbSessionManager::~UsbSessionManager()
{
    // stop needs the pipe for the Goodbye and for removing its handlers, so the pipe goes last.
    // Others may share it, so letting go of it would not by itself end the calls into this object.
    stop();
    pipe_.reset();
}

// Wraps a pipe handler so that detachFromPipe can shut it out and wait for it: a call is either
// turned away at the gate or counted until its body returns. The body runs without callsMutex_.
// Args are the handler's parameters, as in pipeCall<int> for the error code.
template <typename... Args, typename Body>
auto UsbSessionManager::pipeCall(Body body)
{
    return [this, body](Args... args) {
        {
            MutexLock lock(callsMutex_);
            if (!acceptingCalls_)
                return;
            ++runningCalls_;
        }
        body(args...);
        MutexLock lock(callsMutex_);
        // Notified under the lock, so that the waiter cannot return, and the object be destroyed,
        // while the condition variable is still in use.
        if (--runningCalls_ == 0)
            callsDone_.notify_all();
    };
}

bool UsbSessionManager::start()
{
    if (!pipe_)
        return false;
    {
        MutexLock lock(callsMutex_);
        // The gate opens before the handlers are installed, or an early call would be turned away.
        acceptingCalls_ = true;
    }
    pipe_->setOnReadable(pipeCall([this] { onReadable(); }));
    pipe_->setOnClosed(pipeCall([this] { onPipeClosed(); }));
    pipe_->setOnError(
        pipeCall<int>([](int code) { usbLogWarning("USB pipe error " + std::to_string(code)); }));
    {
        MutexLock lock(mutex_);
        lastReceivedNs_ = lastPingNs_ = clock_.nowNs();
    }
    if (!pipe_->start()) {
        usbLogError("could not start the USB pipe");
        return false;
    }
    usbLogInfo("waiting for a client session");
    return true;
}

// Must not be called from a pipe handler, nor from a report made within one: it would wait for the
// very call it is in.
void UsbSessionManager::stop()
{
    // The pipe's handlers go first, so that no Hello can open a session behind the Goodbye.
    if (pipe_)
        detachFromPipe();
    endSession(UsbGoodbyeReason::Shutdown);
    clearInput();
}

void UsbSessionManager::detachFromPipe()
{
    {
        MutexLock lock(callsMutex_);
        acceptingCalls_ = false;
    }
    // The pipe may have copied a handler just before and still run it.
    pipe_->setOnReadable({});
    pipe_->setOnClosed({});
    pipe_->setOnError({});
    MutexLock lock(callsMutex_);
    // No bound needed: no handler call waits without one.
    callsDone_.wait(lock.native(), [this] {
        callsMutex_.assertHeld();
        return runningCalls_ == 0;
    });
}

void UsbSessionManager::onReadable()
{
    MutexLock lock(mutex_);
    const int64_t count = readWhatArrived(*pipe_, readScratch_);
    if (count <= 0)
        return;
    received_.append(readScratch_.data(), size_t(count));
    // Any byte counts as a sign of life, even part of a frame, so a long frame that arrives slowly
    // does not run into the silence limit.
    lastReceivedNs_ = clock_.nowNs();
    if (usbLogLevel() >= kDumpLevel)
        logDump("rx ", readScratch_.data(), count);
    // processInput takes inputMutex_ and then mutex_; entering it with mutex_ held would deadlock.
    lock.unlock();
    processInput();
}

// Alternates between parsing under mutex_ and running one action without it, until a pass yields
// none. inputMutex_ is held throughout, so the event thread and tick cannot interleave their
// passes.
void UsbSessionManager::processInput()
{
    MutexLock input(inputMutex_);
    for (;;) {
        Action action = Action::None;
        {
            MutexLock lock(mutex_);
            if (!synced_) {
                if (received_.unreadBytes() < kUsbMagicBytes)
                    return;
                if (!startsWithUsbMagic(received_.unreadData())) {
                    usbLogWarning("unrecognised data on the USB pipe; ignoring "
                                  + std::to_string(received_.unreadBytes()) + " bytes");
                    received_.clear();
                    return;
                }
                // The magic is tested but not consumed, because parseFrames reads the first header
                // from the same place.
                synced_ = true;
                usbLogInfo("client speaks VNR2");
            }
            // A StartSession left by a Hello that found no room makes parseFrames return at once,
            // so the start is tried again before the frames behind that Hello.
            if (!parseFrames())
                pending_ = Action::Desynchronised;
            action = std::exchange(pending_, Action::None);
        }
        switch (action) {
        case Action::None:
            return;
        case Action::StartSession:
            // False means the Hello is pending again; looping on would spin without making room.
            if (!startSession())
                return;
            break;
        case Action::EndSession:
            endSession(std::nullopt);
            break;
        case Action::RestartSession:
            // A new Hello replaces the session without a Goodbye.
            endSession(std::nullopt);
            if (!startSession())
                return;
            break;
        case Action::Desynchronised:
            usbLogWarning("USB frame stream desynchronised; dropping session");
            endSession(UsbGoodbyeReason::ProtocolError);
            clearInput();
            return;
        }
    }
}

// False for a header that cannot be read; true when the buffer runs short or an action is waiting.
// Needs mutex_ held.
bool UsbSessionManager::parseFrames()
{
    // A frame that sets an action ends the pass: the frames behind it wait for the action.
    while (pending_ == Action::None) {
        if (received_.unreadBytes() < kUsbFrameHeaderBytes)
            return true;
        const char* bytes = received_.unreadData();
        const std::optional<UsbFrameHeader> header = readUsbFrameHeader(bytes);
        if (!header)
            return false;
        const size_t frameBytes = kUsbFrameHeaderBytes + header->length;
        if (received_.unreadBytes() < frameBytes)
            return true;
        // The payload points into received_, so the frame is consumed only after it has been
        // handled.
        handleFrame(header->type, bytes + kUsbFrameHeaderBytes, header->length);
        received_.consume(frameBytes);
    }
    return true;
}

// Runs under mutex_, which startSession and endSession take themselves, so session changes are
// left in pending_ for processInput.
void UsbSessionManager::handleFrame(UsbFrameType type, const char* payload, uint32_t length)
{
    switch (type) {
    case UsbFrameType::Hello: {
        if (length < kUsbHelloBytes) {
            usbLogWarning("malformed Hello");
            return;
        }
        // Both fields are little-endian: 02 00 05 00 00 00 reads as version 2, caps 5. A longer
        // Hello passes, its further bytes ignored.
        const uint16_t version = qFromLittleEndian<uint16_t>(payload);
        clientCapabilities_ = qFromLittleEndian<uint32_t>(payload + 2);
        helloNs_ = clock_.nowNs();
        usbLogInfo("client Hello: version " + std::to_string(version) + ", caps "
                   + std::to_string(clientCapabilities_));
        pending_ = link_ != nullptr ? Action::RestartSession : Action::StartSession;
        return;
    }
    case UsbFrameType::Data:
        if (link_ != nullptr && length > 0)
            link_->deliver(payload, length);
        return;
    case UsbFrameType::Ping:
        if (length >= kUsbPingBytes) {
            MutexLock send(sendMutex_);
            writeControl(UsbFrameType::Pong, payload, kUsbPingBytes);
        }
        return;
    case UsbFrameType::Goodbye:
        usbLogInfo(std::string("client said goodbye: ")
                   .append(usbGoodbyeWord(length > 0 ? uint8_t(payload[0]) : 0)));
        pending_ = Action::EndSession;
        return;
    case UsbFrameType::HelloAck:
        usbLogDebug("ignoring HelloAck from the client");
        return;
    // Nothing to do: onReadable has already noted when its bytes came.
    case UsbFrameType::Pong:
        return;
    case UsbFrameType::Error:
        usbLogWarning("client reported a session error");
        pending_ = Action::EndSession;
        return;
    }
    // Types this server does not know are skipped.
}

// True when the Hello is dealt with, even by giving up; false when it has to wait for room and is
// pending again.
bool UsbSessionManager::startSession()
{
    UsbLink* link = nullptr;
    {
        MutexLock lock(mutex_);
        if (link_ != nullptr) {
            usbLogWarning("a session is already open");
            return true;
        }
        // link_ changes only with both mutex_ and sendMutex_ held, here and in releaseLink, so
        // either one is enough to read it; sendData relies on that.
        MutexLock send(sendMutex_);
        // A session the client never heard of would stream into the void. The event thread
        // cannot wait for room that only its own completions make, so the Hello is tried again
        // as input comes and at every tick.
        if (!hasRoom()) {
            if (clock_.nowNs() - helloNs_ < kSilenceLimitNs) {
                pending_ = Action::StartSession;
                return false;
            }
            usbLogWarning("no room for the HelloAck in "
                          + std::to_string(kSilenceLimitNs / kNsPerSecond)
                          + "s; the session is not opened");
            return true;
        }
        link = new UsbLink(*this);
        lastReceivedNs_ = lastPingNs_ = lastThroughputNs_ = clock_.nowNs();
        bytesSent_ = 0;
        framesSent_ = 0;
        link_ = link;
        linkTie_ = link->tie();
        // sendMutex_ has been held since the room test, so no other send of the manager can have
        // taken the room, and no data can go ahead of the HelloAck.
        writeControl(UsbFrameType::HelloAck, kUsbHelloAckPayload, sizeof kUsbHelloAckPayload);
    }
    usbLogInfo("session started");
    // mutex_ is free here, but processInput still holds inputMutex_, so no frame is delivered to
    // the link before the report returns.
    reports_.linkCreated(link);
    return true;
}

// Without a reason no Goodbye is sent: the client ended or replaced the session, or the pipe has
// closed.
void UsbSessionManager::endSession(std::optional<UsbGoodbyeReason> goodbye)
{
    Release release;
    {
        MutexLock lock(mutex_);
        release = releaseLink(goodbye);
    }
    finishRelease(std::move(release));
}

// Needs mutex_ held. Takes the session out of the manager and hands back what finishRelease deals
// with after unlocking; empty when there is none.
UsbSessionManager::Release UsbSessionManager::releaseLink(std::optional<UsbGoodbyeReason> goodbye)
{
    if (link_ == nullptr)
        return {};
    MutexLock send(sendMutex_);
    if (goodbye && pipe_->isOpen()) {
        const char reason = char(*goodbye);
        // Written before link_ is cleared and under sendMutex_, so no data of this session can
        // follow the Goodbye.
        writeControl(UsbFrameType::Goodbye, &reason, 1);
    }
    return {std::exchange(link_, nullptr), std::move(linkTie_)};
}

bool UsbSessionManager::dropLink(UsbLink& link, UsbGoodbyeReason goodbye)
{
    MutexLock lock(mutex_);
    if (link_ != &link)
        return false;
    // The tie is the link's to cut, and it is cutting it now.
    releaseLink(goodbye);
    return true;
}

void UsbSessionManager::endStalledSession(UsbLink& link)
{
    // Only the caller that removes the link goes on to report, so the close is not reported twice.
    if (!dropLink(link, UsbGoodbyeReason::Timeout))
        return;
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(IUsbPipe::kRoomWait);
    usbLogError("USB send queue stayed full for " + std::to_string(waited.count())
                + "s; ending the session");
    reports_.linkClosed(&link);
}

void UsbSessionManager::finishRelease(Release release)
{
    if (release.link == nullptr)
        return;
    release.tie->cut();
    reports_.linkClosed(release.link);
}

void UsbSessionManager::onPipeClosed()
{
    usbLogInfo("USB pipe closed");
    {
        // Held over both steps, so that tick cannot parse leftover input and open a session
        // between them.
        MutexLock input(inputMutex_);
        endSession(std::nullopt);
        clearInput();
    }
    reports_.pipeClosed();
}

void UsbSessionManager::clearInput()
{
    MutexLock lock(mutex_);
    received_.clear();
    synced_ = false;
    // A Hello still waiting for room goes with the input behind it.
    pending_ = Action::None;
}

void UsbSessionManager::tick()
{
    bool helloWaiting = false;
    {
        MutexLock lock(mutex_);
        helloWaiting = pending_ == Action::StartSession;
    }
    // Room comes with completions that the manager does not hear of.
    if (helloWaiting)
        processInput();
    Release release;
    {
        MutexLock lock(mutex_);
        if (link_ == nullptr)
            return;
        const int64_t now = clock_.nowNs();
        logThroughput(now);
        const int64_t silentNs = now - lastReceivedNs_;
        if (silentNs >= kSilenceLimitNs) {
            usbLogWarning("no USB traffic for " + std::to_string(silentNs / kNsPerSecond)
                          + "s; assuming the client is gone");
            release = releaseLink(UsbGoodbyeReason::Timeout);
        } else if ((clientCapabilities_ & kUsbCapabilityPings) != 0
                   && now - lastPingNs_ >= kPingIntervalNs) {
            // Set whether or not the Ping finds room, so a dropped one is retried after the next
            // interval and not at the next tick.
            lastPingNs_ = now;
            char payload[kUsbPingBytes];
            qToLittleEndian(uint64_t(now), payload);
            MutexLock send(sendMutex_);
            writeControl(UsbFrameType::Ping, payload, sizeof payload);
        }
    }
    finishRelease(std::move(release));
}

void UsbSessionManager::logThroughput(int64_t now)
{
    if (usbLogLevel() < kThroughputLevel)
        return;
    const int64_t elapsedNs = now - lastThroughputNs_;
    if (elapsedNs < kThroughputIntervalNs)
        return;
    // Senders add to the counters under sendMutex_, not mutex_, so each is read and zeroed in one
    // step and no write is lost in between.
    const uint64_t bytes = bytesSent_.exchange(0);
    const uint64_t frames = framesSent_.exchange(0);
    lastThroughputNs_ = now;
    if (frames == 0)
        return;
    // For 104857600 bytes in 1600 writes over 2 s the line reads 50.0 MB/s and 64 KB avg.
    const double seconds = double(elapsedNs / 1'000'000) / 1000.0;
    char line[160];
    std::snprintf(line, sizeof line, "tx %.1f MB/s in %llu writes of %llu KB avg, queued %lld KB",
                  double(bytes) / seconds / 1048576.0, static_cast<unsigned long long>(frames),
                  static_cast<unsigned long long>(bytes / frames / 1024),
                  static_cast<long long>(pipe_->bytesToWrite() / 1024));
    usbLogInfo(line);
}

// Answers the payload length when the whole frame was taken, 0 for nothing to send, kNoRoom for a
// full queue, and -1 when the link is not the current one, there is no pipe or the write fell
// short.
int64_t UsbSessionManager::sendData(const UsbLink& from, const char* data, int64_t length)
{
    if (!pipe_)
        return -1;
    MutexLock send(sendMutex_);
    if (link_ != &from)
        return -1;
    if (data == nullptr || length <= 0)
        return 0;
    if (!hasRoom())
        return kNoRoom;
    bytesSent_ += uint64_t(length);
    ++framesSent_;
    if (usbLogLevel() >= kDumpLevel)
        logDump("tx ", data, length);
    const size_t frameBytes = kUsbFrameHeaderBytes + size_t(length);
    if (frame_.size() < frameBytes)
        frame_.resize(frameBytes);
    // Header and data are joined in frame_ so that they go out in one write; sendMutex_ guards the
    // shared buffer.
    writeUsbFrameHeader(frame_.data(), UsbFrameType::Data, uint32_t(length));
    std::memcpy(frame_.data() + kUsbFrameHeaderBytes, data, size_t(length));
    return pipe_->write(frame_.data(), int64_t(frameBytes)) == int64_t(frameBytes) ? length : -1;
}

// Any free space counts, whatever the size of the next frame: with a capacity of 1000, 999 queued
// bytes still pass. Callers hold sendMutex_, or two of them could count on the same room.
bool UsbSessionManager::hasRoom() const
{
    return pipe_->bytesToWrite() < pipe_->sendQueueCapacity();
}

// Needs sendMutex_ held. Drops the frame instead of waiting, since it also runs on the event
// thread, whose completions make the room. The payload must fit kUsbPingBytes, for which the local
// buffer is sized.
void UsbSessionManager::writeControl(UsbFrameType type, const char* payload, uint32_t length)
{
    assert(length <= kUsbPingBytes);
    if (!hasRoom()) {
        usbLogDebug("USB send queue full; dropping a control frame");
        return;
    }
    char frame[kUsbFrameHeaderBytes + kUsbPingBytes];
    writeUsbFrameHeader(frame, type, length);
    std::memcpy(frame + kUsbFrameHeaderBytes, payload, length);
    pipe_->write(frame, int64_t(kUsbFrameHeaderBytes + length));
}

} // namespace Vonari
