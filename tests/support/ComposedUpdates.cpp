/*
 * Drives the update composer for one client without a session. A test may add a move, then calls
 * compose, which takes a request and prepares rectangles and tiles, and then writeUpdate, which
 * writes them and settles the damage. The pixel source chosen in compose is kept for writeUpdate,
 * so compose has to come first.
 */
#include "support/ComposedUpdates.h"

#include "support/Wire.h"

#include "core/FrameHandOff.h"
#include "encoders/Encoder.h"
#include "encoders/EncoderSet.h"

#include <gtest/gtest.h>

#include <utility>

namespace Vonari {

ComposedUpdates::ComposedUpdates(Image picture, const PixelFormat& clientFormat)
    : frame(std::move(picture)),
      whole{0, 0, frame.height, frame.width},
      format(clientFormat),
      composer(damage, lanes, [this] { ++drops; }, false, {}, false)
{
    composer.setClientCopies(true);
}

void ComposedUpdates::addMove(const Move& move)
{
    FrameHandOff handOff;
    handOff.moves.moves[0] = move;
    handOff.moves.count = 1;
    damage.addFrame(handOff, true);
}

bool ComposedUpdates::compose(Encoder& encoder, const std::vector<Rect>& list, bool named)
{
    damage.takeRequest(true, whole);
    EXPECT_TRUE(composer.composeWorkList(list, encoder, frame, whole));
    // Kept as a pointer, because the rectangles must be written from the same pixels the tiles
    // were encoded from.
    source = &composer.pixelSource(frame, encoder, format);
    composer.noteCopies(encoder);
    if (named)
        composer.lookUpNamedTiles(*source, EncoderSet::kDefaultJpegQuality);
    // An encoder without tile sets has nothing to encode yet and succeeds here.
    return !encoder.usesTileSet() || composer.encodeTiles(encoder, *source, named);
}

QByteArray ComposedUpdates::writeUpdate(Encoder& encoder, bool named)
{
    const int copies = composer.writeCopies(out);
    int written = 0;
    EXPECT_TRUE(composer.writeRectangles(out, encoder, *source, named, encoder.usesTileSet(),
                                          written));
    const std::vector<uint8_t> bytes = out.take();
    // RecordingBuffer writes big-endian, as plain RFB has it.
    Wire update(false);
    // The header carries the total, known only after both writes: 1 copy and 3 rectangles give 4.
    // The bytes therefore go to out first and follow the header.
    update.header(uint16_t(copies + written));
    update.bytes.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The composer's carried area goes into the reset; the moves and the request are then cleared,
    // so the next compose starts with neither.
    damage.resetDamage(whole, composer.carried(), false);
    damage.dropMoves();
    damage.clearRequest();
    return update.bytes;
}

} // namespace Vonari
