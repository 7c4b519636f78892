// What a tablet sends down the cable, every byte of it the input, read by the session manager
// on a pipe in memory, with the links it makes kept as client sessions would keep them.
//
// The input: a control byte, one length byte per cut, then the client's bytes.
//   control bits 0-1  cuts (0..3): the bytes arrive in up to four reads, each cut one as long
//                     as its length byte, the last one with the rest;
//   control bit 2     after each read the clock moves on by kStep and the watchdog steps, so
//                     that pings go out and silent sessions end;
//   control bit 3     after each read the current link sends back what it has received, as
//                     Data frames;
//   control bit 4     the pipe's send queue is full: every control frame finds no room (the
//                     links then send nothing, since a push would wait for room);
//   control bit 5     the pipe reports its end after the last read; else the manager stops;
//   control bit 6     the "[usb]" log at its most detailed, with hex dumps and throughput.
//
// Everything runs on the fuzzer's thread: the harness calls the pipe's readable handler itself,
// as the USB event thread would, and moves the clock by hand.

#include "FuzzInput.h"

#include "support/ManualClock.h"
#include "usb/IUsbPipe.h"
#include "usb/UsbLink.h"
#include "usb/UsbLog.h"
#include "usb/UsbSessionManager.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

// Past the ping interval, and five of them past the silence limit.
constexpr int64_t kStep = 7'000'000'000;
constexpr size_t kMostReads = 4;

// The device's side of a pipe: bytes the harness puts in, writes that vanish.
class MemoryPipe final : public IUsbPipe
{
public:
    explicit MemoryPipe(bool sendQueueFull) : sendQueueFull_(sendQueueFull) {}

    bool start() override { return running_ = true; }
    void stop() override { running_ = false; }
    bool isOpen() const override { return running_; }
    int64_t write(const void* data, int64_t length) override
    {
        if (data == nullptr || length < 1)
            return 0;
        return running_ ? length : -1;
    }
    int64_t bytesAvailable() override { return int64_t(unread_.size()); }
    int64_t read(void* destination, int64_t maximum) override
    {
        const size_t count = std::min(unread_.size(), size_t(std::max<int64_t>(maximum, 0)));
        if (destination == nullptr || count == 0)
            return 0;
        std::memcpy(destination, unread_.data(), count);
        unread_.erase(0, count);
        return int64_t(count);
    }
    int64_t bytesToWrite() override { return sendQueueFull_ ? sendQueueCapacity() : 0; }
    int64_t sendQueueCapacity() const override { return 4'194'304; }
    bool waitForBytesWritten(int) override { return !sendQueueFull_; }
    bool waitUntilQueuedBelow(int64_t budgetBytes, int) override
    {
        return bytesToWrite() < budgetBytes;
    }
    bool waitForRoom(Clock&, int64_t) override { return !sendQueueFull_; }
    void setOnReadable(std::function<void()> handler) override { onReadable_ = std::move(handler); }
    void setOnClosed(std::function<void()> handler) override { onClosed_ = std::move(handler); }
    void setOnError(std::function<void(int)>) override {}

    void arrive(std::span<const uint8_t> bytes)
    {
        unread_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (onReadable_)
            onReadable_();
    }

    void end()
    {
        running_ = false;
        if (onClosed_)
            onClosed_();
    }

private:
    const bool sendQueueFull_;
    bool running_ = false;
    std::string unread_;
    std::function<void()> onReadable_;
    std::function<void()> onClosed_;
};

struct Script
{
    bool tick = false;
    bool echo = false;
    bool sendQueueFull = false;
    bool pipeEnds = false;
    bool verbose = false;
    std::array<std::span<const uint8_t>, kMostReads> reads{};
    size_t readCount = 0;

    static Script read(std::span<const uint8_t> bytes)
    {
        FuzzInput input(bytes);
        Script script;
        const uint8_t control = input.take();
        script.tick = (control & 4) != 0;
        script.echo = (control & 8) != 0;
        script.sendQueueFull = (control & 16) != 0;
        script.pipeEnds = (control & 32) != 0;
        script.verbose = (control & 64) != 0;
        script.readCount = input.cut(control & 3, script.reads);
        return script;
    }
};

void play(const Script& script)
{
    auto pipe = std::make_shared<MemoryPipe>(script.sendQueueFull);
    ManualClock clock;
    // The links outlive the manager, as client sessions outlive a dropped cable session.
    std::vector<std::unique_ptr<UsbLink>> links;
    UsbSessionManager::Reports reports;
    reports.linkCreated = [&links](UsbLink* link) { links.emplace_back(link); };
    reports.linkClosed = [](UsbLink*) {};
    reports.pipeClosed = [] {};
    auto manager = std::make_unique<UsbSessionManager>(pipe, std::move(reports), clock);
    if (!manager->start())
        std::abort();
    for (size_t i = 0; i < script.readCount; ++i) {
        pipe->arrive(script.reads[i]);
        if (script.echo && !script.sendQueueFull && !links.empty()) {
            const QByteArray received = links.back()->readAll();
            links.back()->write(received.constData(), received.size());
        }
        if (script.tick) {
            clock.advance(kStep);
            manager->tick();
        }
    }
    if (script.pipeEnds)
        pipe->end();
    manager.reset();
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Vonari::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    const Script script = Script::read({data, size});
    setUsbLogLevel(script.verbose ? 3 : 0);
    play(script);
    return 0;
}
