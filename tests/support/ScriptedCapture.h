#pragma once

#include "support/CursorlessCapture.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

namespace Vonari {

// A capture plugin that plays a script: each grab takes the next turn (its damage, moves,
// frame size or picture, and whether a frame comes out); once the script is used up every grab
// plays the idle turn. A produced frame without a picture has its first pixel hold the number
// of the grab that made it, from 1.
class ScriptedCapture : public CursorlessCapture
{
public:
    struct Turn
    {
        Region damage;
        MoveList moves;
        CaptureSize size{64, 48};
        bool produces = true;
        Image picture; // when given, the frame, and its size the turn's
        CaptureSize native{}; // the display's own size when it is scaled, else none
    };

    // A turn that shows picture, all of it damaged.
    static Turn showing(const Image& picture)
    {
        Turn turn;
        turn.damage.add({0, 0, picture.height, picture.width});
        turn.size = {picture.width, picture.height};
        turn.picture.copyFrom(&picture);
        return turn;
    }

    // A turn that shows picture with nothing of it damaged: a still screen.
    static Turn still(const Image& picture)
    {
        Turn turn;
        turn.size = {picture.width, picture.height};
        turn.picture.copyFrom(&picture);
        return turn;
    }

    // A turn that damages one row of the frame.
    static Turn damagedRow(int32_t row, CaptureSize size = {64, 48})
    {
        Turn turn;
        turn.damage.add({row, 0, row + 1, size.width});
        turn.size = size;
        return turn;
    }

    void push(Turn turn)
    {
        std::lock_guard lock(mutex);
        script.push_back(std::move(turn));
    }
    // Before the first grab the idle turn also gives the size, which a session may ask for
    // before the pump has grabbed anything.
    void setIdle(Turn turn)
    {
        std::lock_guard lock(mutex);
        idle = std::move(turn);
        if (grabCount.load() == 0)
            playing = idle;
    }
    int grabs() const { return grabCount.load(); }
    // Frames copied out, whether produced or not.
    int copies() const { return copyCount.load(); }
    int64_t intervalHint() const { return hint.load(); }

    // The first pixel of an image this plugin produced.
    static uint32_t grabNumber(const Image& image)
    {
        uint32_t number = 0;
        std::memcpy(&number, image.data(), sizeof number);
        return number;
    }

    CaptureSize size() const override
    {
        std::lock_guard lock(mutex);
        return playing.size;
    }
    bool copyFrame(Image& image) override
    {
        std::lock_guard lock(mutex);
        copyCount.fetch_add(1);
        if (!playing.produces)
            return false;
        if (!playing.picture.isEmpty()) {
            image.copyFrom(&playing.picture);
            return true;
        }
        if (image.width != playing.size.width || image.height != playing.size.height)
            image.allocate(playing.size.width, playing.size.height, kFrameFormat);
        const uint32_t number = uint32_t(grabCount.load());
        std::memcpy(image.data(), &number, sizeof number);
        return true;
    }
    void setFrameInterval(int64_t microseconds) override { hint.store(microseconds); }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        std::lock_guard lock(mutex);
        left = top = 0;
        right = playing.size.width;
        bottom = playing.size.height;
    }
    Region grab() override
    {
        std::lock_guard lock(mutex);
        if (script.empty()) {
            playing = idle;
        } else {
            playing = std::move(script.front());
            script.pop_front();
        }
        grabCount.fetch_add(1);
        return playing.damage;
    }
    MoveList moves() override
    {
        std::lock_guard lock(mutex);
        return playing.moves;
    }
    CaptureSize nativeSize() const override
    {
        {
            std::lock_guard lock(mutex);
            if (playing.native.width > 0)
                return playing.native;
        }
        return size();
    }

private:
    mutable std::mutex mutex;
    std::deque<Turn> script;
    Turn idle;
    Turn playing;
    std::atomic<int> grabCount{0};
    std::atomic<int> copyCount{0};
    std::atomic<int64_t> hint{0};
};

} // namespace Vonari
