#pragma once

#include "support/RecordingBuffer.h"

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "core/ClientDamage.h"
#include "core/UpdateComposer.h"
#include "links/LaneSet.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace Vonari {

class Encoder;

// One client's updates composed from a frame by the update composer alone, in the steps a
// session takes, so that a test can fail the encoder it hands in and see what the composer
// keeps. The encoder writes into out.
class ComposedUpdates
{
public:
    explicit ComposedUpdates(Image picture, const PixelFormat& clientFormat = kFrameFormat);

    // The next frame's copy, as the pump hands it over.
    void addMove(const Move& move);
    // A request for the whole frame, list composed and, for an encoder of tile sets, its tile
    // set encoded; false when the tile set failed and the update is dropped.
    bool compose(Encoder& encoder, const std::vector<Rect>& list, bool named = false);
    // The copies and the work rectangles behind an update header, as a client reads them; the
    // damage then settles as the session's does after an update went out.
    QByteArray writeUpdate(Encoder& encoder, bool named = false);

    Image frame;
    const Rect whole;
    const PixelFormat format; // the client's
    ClientDamage damage;
    LaneSet lanes{Clock::steady()};
    int drops = 0; // times the composer gave the session up
    UpdateComposer composer;
    RecordingBuffer out;

private:
    const Image* source = nullptr; // what the last tile set was encoded from
};

} // namespace Vonari
