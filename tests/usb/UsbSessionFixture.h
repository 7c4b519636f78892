#pragma once

#include "support/FakeUsbPipe.h"
#include "support/ManualClock.h"

#include "usb/UsbLink.h"
#include "usb/UsbSessionManager.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Vonari {

// Frame types as the wire has them.
constexpr uint8_t kHello = 0x01, kHelloAck = 0x81, kData = 0x02, kPing = 0x03, kPong = 0x83,
                  kGoodbye = 0x04, kError = 0xFF;

// Bytes from hexadecimal pairs, blanks allowed.
inline std::string hexBytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', "")).toStdString();
}

// One frame as a client writes it.
inline std::string usbFrame(uint8_t type, std::string_view payload)
{
    std::string frame = "VNR2";
    frame += char(type);
    frame.append(3, '\0');
    char length[4];
    qToLittleEndian(uint32_t(payload.size()), length);
    frame.append(length, 4);
    frame.append(payload);
    return frame;
}

inline std::string helloFrame(uint32_t capabilities, uint16_t version = 2)
{
    char payload[6];
    qToLittleEndian(version, payload);
    qToLittleEndian(capabilities, payload + 2);
    return usbFrame(kHello, std::string_view(payload, 6));
}

struct UsbFrameRecord
{
    uint8_t type;
    std::string payload;

    bool operator==(const UsbFrameRecord&) const = default;
};

inline void PrintTo(const UsbFrameRecord& frame, std::ostream* out)
{
    *out << "frame 0x" << std::hex << int(frame.type) << std::dec << " of "
         << frame.payload.size() << " bytes";
}

// What the server wrote, one frame per write: a write that is not exactly one whole frame
// fails the test.
inline std::vector<UsbFrameRecord> framesOf(const std::vector<std::string>& writes)
{
    std::vector<UsbFrameRecord> frames;
    for (const std::string& write : writes) {
        EXPECT_GE(write.size(), 12u);
        if (write.size() < 12)
            continue;
        EXPECT_EQ(write.substr(0, 4), "VNR2");
        EXPECT_EQ(write.substr(5, 3), std::string(3, '\0'));
        EXPECT_EQ(qFromLittleEndian<uint32_t>(write.data() + 8), write.size() - 12);
        frames.push_back({uint8_t(write[4]), write.substr(12)});
    }
    return frames;
}

// A started session manager on a fake pipe and an injected clock. The links it makes are kept
// here, as client sessions would keep them; the manager goes first, as the listener drops it
// before the sessions end.
class UsbSessionFixture : public testing::Test
{
protected:
    static inline const std::string kHelloAckBytes = usbFrame(kHelloAck, hexBytes("020001000000"));

    UsbSessionFixture() { restart(); }

    // A fresh manager on a fresh pipe.
    void restart()
    {
        manager.reset();
        std::vector<std::unique_ptr<UsbLink>> gone;
        {
            std::lock_guard lock(mutex);
            gone.swap(links);
            closedLinks.clear();
            pipeClosedReports = 0;
        }
        // Freed outside the lock, as the reports may come under a link's own lock.
        gone.clear();
        pipe = std::make_shared<FakeUsbPipe>();
        UsbSessionManager::Reports reports;
        reports.linkCreated = [this](UsbLink* link) {
            {
                std::lock_guard lock(mutex);
                links.emplace_back(link);
            }
            if (linkCreatedHook)
                linkCreatedHook(link);
        };
        reports.linkClosed = [this](UsbLink* link) {
            std::lock_guard lock(mutex);
            closedLinks.push_back(link);
        };
        reports.pipeClosed = [this] {
            std::lock_guard lock(mutex);
            ++pipeClosedReports;
        };
        manager = std::make_unique<UsbSessionManager>(pipe, std::move(reports), clock);
        ASSERT_TRUE(manager->start());
    }

    // The client's bytes, in one read, taken in by the time this returns.
    void feed(std::string_view bytes)
    {
        pipe->inject(bytes);
        ASSERT_TRUE(pipe->settle());
    }

    // A session from a fresh Hello; its link.
    UsbLink* open(uint32_t capabilities = 0)
    {
        const size_t before = linkCount();
        feed(helloFrame(capabilities));
        EXPECT_EQ(linkCount(), before + 1);
        return linkCount() > before ? link(before) : nullptr;
    }

    size_t linkCount()
    {
        std::lock_guard lock(mutex);
        return links.size();
    }

    UsbLink* link(size_t index)
    {
        std::lock_guard lock(mutex);
        return links.at(index).get();
    }

    // The link leaves the fixture, as when a client session deletes it.
    std::unique_ptr<UsbLink> takeLink(size_t index)
    {
        std::lock_guard lock(mutex);
        return std::move(links.at(index));
    }

    std::vector<UsbLink*> closed()
    {
        std::lock_guard lock(mutex);
        return closedLinks;
    }

    int pipeClosedCount()
    {
        std::lock_guard lock(mutex);
        return pipeClosedReports;
    }

    std::vector<UsbFrameRecord> frames() const { return framesOf(pipe->writes()); }

    ManualClock clock;
    std::shared_ptr<FakeUsbPipe> pipe;
    // Runs inside the manager's report of a new link, on the pipe's event thread.
    std::function<void(UsbLink*)> linkCreatedHook;

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<UsbLink>> links;
    std::vector<UsbLink*> closedLinks;
    int pipeClosedReports = 0;

protected:
    std::unique_ptr<UsbSessionManager> manager;
};

} // namespace Vonari
