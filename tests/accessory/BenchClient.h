#pragma once

#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbFrame.h"
#include "usb/UsbSessionFixture.h"

#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Vonari {

// The tablet's client app as the bench meets it: once the accessory's reads are queued it
// opens its session (or does not), then echoes the server's Pings as Pongs, as scripted.
class BenchClient
{
public:
    enum class Opening { Hello, OlderProtocol, Silent, Unplug };

    struct Script
    {
        Opening opening = Opening::Hello;
        // Pings answered before the client falls silent; -1 for every one.
        int answeredPings = -1;
        // The Ping (counted from 1) answered with a Goodbye, after which none is answered; 0
        // for none.
        int goodbyeAt = 0;
        // Written in these separate writes after the Pong of that Ping; 0 for none.
        int interjectAfter = 0;
        std::vector<std::string> interjection{};
    };

    // A frame the server wrote, with what the bench's checks look at.
    struct Frame
    {
        UsbFrameType type;
        uint32_t length;
        uint64_t sequence = 0;      // a Ping's first 8 bytes
        bool zeroTail = true;       // a Ping's bytes after its sequence number are all 0
        std::vector<uint8_t> bytes{}; // header and payload, for frames of up to 20 bytes
    };

    static std::string pong(uint64_t sequence)
    {
        char echoed[kUsbPingBytes];
        qToLittleEndian(sequence, echoed);
        return usbFrame(kPong, std::string_view(echoed, sizeof echoed));
    }

    BenchClient(FakeTablet& tablet, Script script)
        : tablet_(tablet)
        , script_(std::move(script))
        , thread_([this] { run(); })
    {
    }

    ~BenchClient()
    {
        stop_ = true;
        thread_.join();
    }

    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    std::vector<Frame> frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // True once the server's Goodbye has come; false after the time.
    bool waitForGoodbye(int milliseconds) const
    {
        std::unique_lock lock(mutex_);
        return recorded_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] {
            return !frames_.empty() && frames_.back().type == UsbFrameType::Goodbye;
        });
    }
    // The server wrote a bad header; the client stopped reading there.
    bool garbled() const { return garbled_; }

private:
    static constexpr size_t kKeptFrameBytes = kUsbFrameHeaderBytes + kUsbPingBytes;

    void run()
    {
        while (!stop_ && !tablet_.waitPending(FakeEndpoint::In, 1, 20)) {
        }
        if (stop_)
            return;
        switch (script_.opening) {
        case Opening::Hello:
            send(helloFrame(0));
            break;
        case Opening::OlderProtocol:
            send("VNCT\x01\x00\x00\x00");
            break;
        case Opening::Silent:
            break;
        case Opening::Unplug:
            tablet_.unplug();
            return;
        }
        while (!stop_) {
            if (!tablet_.waitFromHost(1, 20))
                continue;
            const std::vector<uint8_t> bytes = tablet_.takeFromHost();
            received_.insert(received_.end(), bytes.begin(), bytes.end());
            parse();
        }
    }

    void parse()
    {
        size_t offset = 0;
        while (received_.size() - offset >= kUsbFrameHeaderBytes) {
            const char* bytes = reinterpret_cast<const char*>(received_.data() + offset);
            const std::optional<UsbFrameHeader> header = readUsbFrameHeader(bytes);
            if (!header) {
                garbled_ = true;
                stop_ = true;
                return;
            }
            const size_t size = kUsbFrameHeaderBytes + header->length;
            if (received_.size() - offset < size)
                break;
            handle(*header, bytes, size);
            offset += size;
        }
        received_.erase(received_.begin(), received_.begin() + ptrdiff_t(offset));
    }

    void handle(const UsbFrameHeader& header, const char* bytes, size_t size)
    {
        Frame seen{header.type, header.length};
        if (size <= kKeptFrameBytes)
            seen.bytes.assign(bytes, bytes + size);
        const char* payload = bytes + kUsbFrameHeaderBytes;
        if (header.type != UsbFrameType::Ping || header.length < kUsbPingBytes) {
            record(std::move(seen));
            return;
        }
        seen.sequence = qFromLittleEndian<uint64_t>(payload);
        for (size_t i = kUsbPingBytes; i < header.length && seen.zeroTail; ++i)
            seen.zeroTail = payload[i] == 0;
        record(std::move(seen));

        ++pings_;
        if (script_.goodbyeAt > 0 && pings_ >= script_.goodbyeAt) {
            if (pings_ == script_.goodbyeAt)
                send(usbFrame(kGoodbye, std::string_view("\0", 1)));
            return;
        }
        if (script_.answeredPings >= 0 && pings_ > script_.answeredPings)
            return;
        send(usbFrame(kPong, std::string_view(payload, kUsbPingBytes)));
        if (pings_ == script_.interjectAfter) {
            for (const std::string& chunk : script_.interjection)
                send(chunk);
        }
    }

    void record(Frame seen)
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(seen));
        recorded_.notify_all();
    }

    void send(std::string_view bytes)
    {
        tablet_.sendToHost({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }

    FakeTablet& tablet_;
    const Script script_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> garbled_{false};
    std::vector<uint8_t> received_; // the client thread's only
    int pings_ = 0;                 // the client thread's only

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<Frame> frames_;

    std::thread thread_; // last, so that it starts once everything above is there
};

} // namespace Vonari
