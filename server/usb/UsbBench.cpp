#include "usb/UsbBench.h"

#include "base/Clock.h"
#include "base/EscapedText.h"
#include "base/Log.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "base/ThreadAnnotations.h"
#include "base/TimeUnits.h"
#include "links/ByteQueue.h"
#include "usb/IUsbPipe.h"
#include "usb/UsbAoaHost.h"
#include "usb/UsbAoaPipe.h"
#include "usb/UsbFrame.h"
#include "usb/UsbPipeRead.h"
#include "usb/UsbStatus.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Vonari {

namespace {

using Milliseconds = std::chrono::milliseconds;

constexpr int kLatencyPings = 50;
// Throughput Pings in flight at once: enough to keep the cable busy while the client echoes.
constexpr uint64_t kOutstandingPings = 4;
constexpr int kMinFrameKib = 4;
constexpr int kMaxFrameKib = 4096;
constexpr char kGoodbyePayload[] = {char(UsbGoodbyeReason::Normal)};
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

// Where the host's worker leaves the pipe for the bench's thread.
class PipeMailbox
{
public:
    explicit PipeMailbox(Clock& clock) : clock_(clock) {}

    void put(std::shared_ptr<UsbAoaPipe> pipe) EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        pipe_ = std::move(pipe);
        arrived_.notify_all();
    }

    // Empty when none came in time.
    std::shared_ptr<UsbAoaPipe> take(Milliseconds limit) EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        clock_.waitUntil(lock, arrived_, deadlineIn(clock_, limit), [this] {
            mutex_.assertHeld();
            return pipe_ != nullptr;
        });
        return std::move(pipe_);
    }

private:
    Clock& clock_;
    Mutex mutex_;
    std::condition_variable arrived_;
    std::shared_ptr<UsbAoaPipe> pipe_ GUARDED_BY(mutex_);
};

enum class Greeting { Hello, OlderProtocol, None };

struct Throughput
{
    uint64_t frames = 0; // Pongs counted during the phase
    double seconds = 0;
    bool stalled = false; // the client stopped answering without closing
};

// One run of the VNR2 framing on the pipe, without a session manager: the main thread writes
// Pings and waits; the pipe's event thread parses what the client sends and counts its Pongs.
// The pipe's handlers hold the bench weakly, so a call that outlives detach finds it or nothing.
class Bench : public std::enable_shared_from_this<Bench>
{
public:
    Bench(Clock& clock, std::shared_ptr<IUsbPipe> pipe, size_t frameBytes)
        : clock_(clock)
        , pipe_(std::move(pipe))
        , payload_(frameBytes, 0)
    {
    }

    bool start()
    {
        const std::weak_ptr<Bench> self = weak_from_this();
        pipe_->setOnReadable([self] {
            if (const std::shared_ptr<Bench> bench = self.lock())
                bench->onReadable();
        });
        pipe_->setOnClosed([self] {
            if (const std::shared_ptr<Bench> bench = self.lock())
                bench->onClosed();
        });
        return pipe_->start();
    }

    void detach()
    {
        pipe_->setOnReadable({});
        pipe_->setOnClosed({});
        pipe_->setOnError({});
        pipe_->stop();
    }

    bool isClosed() EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        return closed_;
    }

    Greeting awaitGreeting(Milliseconds limit) EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        clock_.waitUntil(lock, changed_, deadlineIn(clock_, limit), [this] {
            mutex_.assertHeld();
            return helloSeen_ || olderProtocol_ || closed_;
        });
        if (closed_)
            return Greeting::None;
        if (olderProtocol_)
            return Greeting::OlderProtocol;
        return helloSeen_ ? Greeting::Hello : Greeting::None;
    }

    bool acknowledgeHello()
    {
        return writeFrame(UsbFrameType::HelloAck, kUsbHelloAckPayload, sizeof kUsbHelloAckPayload);
    }

    // Round trips in milliseconds, one Ping at a time, until one goes unanswered.
    std::vector<double> measureLatency(Milliseconds perPing) EXCLUDES(mutex_)
    {
        std::vector<double> samples;
        samples.reserve(kLatencyPings);
        for (int i = 0; i < kLatencyPings; ++i) {
            const uint64_t sequence = nextSequence_++;
            char payload[kUsbPingBytes];
            qToLittleEndian(sequence, payload);
            const int64_t sentNs = clock_.nowNs();
            if (!writeFrame(UsbFrameType::Ping, payload, sizeof payload))
                break;
            MutexLock lock(mutex_);
            const bool answered =
                clock_.waitUntil(lock, changed_, deadlineIn(clock_, perPing), [&] {
                    mutex_.assertHeld();
                    return highestEchoed_ >= sequence || closed_;
                });
            if (!answered || closed_)
                break;
            samples.push_back(double(clock_.nowNs() - sentNs) / double(kNsPerMs));
        }
        return samples;
    }

    Throughput measureThroughput(std::chrono::seconds duration, Milliseconds stall)
        EXCLUDES(mutex_)
    {
        const int64_t startNs = clock_.nowNs();
        const int64_t durationNs = std::chrono::nanoseconds(duration).count();
        const uint64_t base = pongCount();
        uint64_t seen = base;
        uint64_t sent = 0;
        const auto timeLeft = [&] { return clock_.nowNs() - startNs < durationNs; };
        Throughput result;
        while (timeLeft() && !isClosed()) {
            // Pongs that come while a write waits for room let the next write go at once, so
            // the time is checked here too, or a fast client would keep this loop going.
            while (sent < pongCount() - base + kOutstandingPings && timeLeft()
                   && sendThroughputPing())
                ++sent;
            if (!timeLeft())
                break;
            MutexLock lock(mutex_);
            if (!clock_.waitUntil(lock, changed_, deadlineIn(clock_, stall), [&] {
                    mutex_.assertHeld();
                    return pongs_ > seen || closed_;
                })) {
                result.stalled = true;
                break;
            }
            if (closed_)
                break;
            seen = pongs_;
        }
        result.frames = pongCount() - base;
        result.seconds = double(clock_.nowNs() - startNs) / double(kNsPerSecond);
        return result;
    }

    // The Goodbye queues behind the last Pings; stopping the pipe at once would cancel it.
    void sayGoodbye(Milliseconds drain)
    {
        if (writeFrame(UsbFrameType::Goodbye, kGoodbyePayload, sizeof kGoodbyePayload))
            pipe_->waitForBytesWritten(int(drain.count()));
    }

private:
    void onReadable() EXCLUDES(mutex_)
    {
        const int64_t count = readWhatArrived(*pipe_, readScratch_);
        if (count <= 0)
            return;
        MutexLock lock(mutex_);
        received_.append(readScratch_.data(), size_t(count));
        // A client of the older protocol opens with its own bytes, never with the magic.
        if (!helloSeen_ && !olderProtocol_ && received_.unreadBytes() >= kUsbMagicBytes
            && !startsWithUsbMagic(received_.unreadData()))
            olderProtocol_ = true;
        else
            parseFrames();
        changed_.notify_all();
    }

    void onClosed() EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    void parseFrames() REQUIRES(mutex_)
    {
        while (received_.unreadBytes() >= kUsbFrameHeaderBytes) {
            const char* bytes = received_.unreadData();
            const std::optional<UsbFrameHeader> header = readUsbFrameHeader(bytes);
            if (!header) {
                received_.consume(bytesBeforeNextMagic());
                continue;
            }
            const size_t frameBytes = kUsbFrameHeaderBytes + header->length;
            if (received_.unreadBytes() < frameBytes)
                return;
            handleFrame(header->type, bytes + kUsbFrameHeaderBytes, header->length);
            received_.consume(frameBytes);
        }
    }

    // After a bad header the stream picks up again at the next magic after its first byte;
    // the last bytes stay when none is there, as they may begin one.
    size_t bytesBeforeNextMagic() const REQUIRES(mutex_)
    {
        const char* bytes = received_.unreadData();
        const size_t unread = received_.unreadBytes();
        size_t skip = 1;
        while (skip + kUsbMagicBytes <= unread && !startsWithUsbMagic(bytes + skip))
            ++skip;
        return skip;
    }

    void handleFrame(UsbFrameType type, const char* payload, uint32_t length) REQUIRES(mutex_)
    {
        switch (type) {
        case UsbFrameType::Hello:
            helloSeen_ = true;
            return;
        case UsbFrameType::Goodbye:
            closed_ = true;
            return;
        case UsbFrameType::Pong:
            ++pongs_;
            if (length >= kUsbPingBytes)
                highestEchoed_ = std::max(highestEchoed_, qFromLittleEndian<uint64_t>(payload));
            return;
        default:
            return;
        }
    }

    uint64_t pongCount() EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        return pongs_;
    }

    // A control frame, header and payload in one write; false unless the pipe took it whole.
    bool writeFrame(UsbFrameType type, const char* payload, uint32_t length)
    {
        std::array<char, kUsbFrameHeaderBytes + kUsbPingBytes> frame;
        assert(length <= kUsbPingBytes);
        writeUsbFrameHeader(frame.data(), type, length);
        std::copy_n(payload, length, frame.data() + kUsbFrameHeaderBytes);
        const int64_t total = int64_t(kUsbFrameHeaderBytes + length);
        return pipe_->write(frame.data(), total) == total;
    }

    // Header and payload as two writes, so the payload is never copied on this side.
    bool sendThroughputPing()
    {
        qToLittleEndian(nextSequence_++, payload_.data());
        char header[kUsbFrameHeaderBytes];
        writeUsbFrameHeader(header, UsbFrameType::Ping, uint32_t(payload_.size()));
        const int64_t length = int64_t(payload_.size());
        return pipe_->write(header, sizeof header) == int64_t(sizeof header)
            && pipe_->write(payload_.data(), length) == length;
    }

    Clock& clock_;
    const std::shared_ptr<IUsbPipe> pipe_;

    // The event thread's only.
    std::vector<char> readScratch_;

    Mutex mutex_;
    std::condition_variable changed_;
    ByteQueue received_ GUARDED_BY(mutex_);
    bool helloSeen_ GUARDED_BY(mutex_) = false;
    bool olderProtocol_ GUARDED_BY(mutex_) = false;
    bool closed_ GUARDED_BY(mutex_) = false;
    uint64_t pongs_ GUARDED_BY(mutex_) = 0;
    uint64_t highestEchoed_ GUARDED_BY(mutex_) = 0;

    // The main thread's only.
    uint64_t nextSequence_ = 1;
    std::vector<char> payload_; // a throughput Ping's: its sequence number, then zeros
};

void printLatency(std::vector<double> samples)
{
    if (samples.empty()) {
        logOutput("  latency: no answer");
        return;
    }
    std::sort(samples.begin(), samples.end());
    logOutput("  latency: %.2f ms best, %.2f ms median, %.2f ms worst (%zu samples)",
              samples.front(), samples[samples.size() / 2], samples.back(), samples.size());
}

void printThroughput(const Throughput& result, size_t frameKib)
{
    const double bytes = double(result.frames) * double(frameKib * 1024 + kUsbFrameHeaderBytes);
    const double mib = bytes / kBytesPerMiB;
    const double rate = result.seconds > 0 ? mib / result.seconds : 0;
    logOutput("  throughput: %.2f MB/s (%.1f MiB in %.1f s, %llu frames of %zu KiB)", rate, mib,
              result.seconds, static_cast<unsigned long long>(result.frames), frameKib);
    logOutput("  (USB 2.0 high speed peaks near 40 MB/s; full speed, which means a bad cable "
              "or hub, near 1 MB/s)");
}

// The client session on a running pipe: 0 when the bench ran, 2 when there was no session.
int runSession(Bench& bench, int seconds, size_t frameKib, const UsbBenchLimits& limits)
{
    logOutput("cable up. Tap Connect in the KV-4 app...");
    const Greeting greeting = bench.awaitGreeting(limits.forHello);
    if (greeting == Greeting::OlderProtocol)
        logOutput("  the client speaks the older VNCT protocol, which has\n"
                  "  no frame this bench can borrow. Update the client.");
    if (greeting != Greeting::Hello || !bench.acknowledgeHello()) {
        logOutput("no client session");
        return 2;
    }
    logOutput("session up.\n");

    printLatency(bench.measureLatency(limits.perPing));
    const Throughput throughput =
        bench.measureThroughput(std::chrono::seconds(seconds), limits.stall);
    if (throughput.stalled)
        logOutput("  the client stopped answering");
    printThroughput(throughput, frameKib);
    bench.sayGoodbye(limits.stall);
    return 0;
}

} // namespace

int usbBench(Clock& clock, Clock& pollClock, int seconds, int kib, const UsbBenchLimits& limits)
{
    seconds = std::max(seconds, 1);
    const size_t frameKib = size_t(std::clamp(kib, kMinFrameKib, kMaxFrameKib));
    logOutput("USB bench: waiting for a KV-4...");

    // Outlives the host, whose worker may hand over a pipe until the host stops.
    PipeMailbox mailbox(clock);
    UsbAoaHost host(clock, pollClock);
    host.setOnPipe([&mailbox](std::shared_ptr<UsbAoaPipe> pipe) { mailbox.put(std::move(pipe)); });
    if (!host.start()) {
        logOutput("could not start the USB host");
        return 1;
    }
    const std::shared_ptr<UsbAoaPipe> pipe = mailbox.take(limits.forPipe);
    if (!pipe) {
        const UsbStatus status = host.status();
        logOutput("no accessory pipe: %s", usbFaultMessage(status.fault).c_str());
        // The detail may quote what the device says of itself.
        if (!status.detail.empty())
            logOutput("  %s", escapedText(status.detail).c_str());
        host.stop();
        return 1;
    }

    const auto bench = std::make_shared<Bench>(clock, pipe, frameKib * 1024);
    int result = 1;
    if (bench->start())
        result = runSession(*bench, seconds, frameKib, limits);
    else
        logOutput("could not start the pipe");
    bench->detach();
    host.stop();
    return result;
}

} // namespace Vonari
