// The handshake's steps as the server's waiting room takes them, over the in-memory link: the
// client's bytes arrive in chunks, and the steps go as far as each chunk allows.
//
// The input: a control byte, one length byte per cut, then the client's bytes.
//   control bits 0-1  cuts (0..3): the bytes arrive in up to four chunks, each cut one as long
//                     as its length byte, the last one with the rest;
//   control bit 2     the link is little-endian, as for the product's own client.
// After each chunk the steps only move forward, none rests while its bytes are there (the offer
// needs none), a refused type leaves the link closed, and a finished greeting has read exactly
// the version, the choice when there is one and ClientInit.

#include "FuzzInput.h"

#include "support/MemoryLink.h"

#include "core/RfbGreeting.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace Vonari {
namespace {

constexpr size_t kMostChunks = 4;

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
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
    FuzzInput input({data, size});
    const uint8_t control = input.take();
    const size_t cuts = control & 3;
    std::array<std::span<const uint8_t>, kMostChunks> chunks;
    const size_t count = input.cut(cuts, chunks);

    MemoryLink link;
    MemoryPeer peer = link.peer();
    RfbGreeting greeting(link, (control & 4) != 0);
    greeting.sendVersion();
    size_t fed = 0;
    RfbGreeting::Step step = greeting.step();
    for (size_t i = 0; i < count; ++i) {
        peer.feed(QByteArray(reinterpret_cast<const char*>(chunks[i].data()),
                             qsizetype(chunks[i].size())));
        fed += chunks[i].size();
        const RfbGreeting::Step next = greeting.advance();
        if (next < step && next != RfbGreeting::Step::Failed)
            fail("the greeting went back a step");
        if (step == RfbGreeting::Step::Done && next != step)
            fail("a finished greeting moved on");
        if (next == RfbGreeting::Step::Failed && link.isConnected())
            fail("a refused type left the link open");
        if (next != RfbGreeting::Step::Done && next != RfbGreeting::Step::Failed
            && greeting.bytesWanted() <= int64_t(peer.unreadBytes()))
            fail("the greeting rested in a step it had the bytes for");
        step = next;
    }
    if (step == RfbGreeting::Step::Done) {
        const size_t read = fed - peer.unreadBytes();
        const size_t due = RfbGreeting::kVersionLength + (greeting.legacy() ? 0 : 1) + 1;
        if (read != due)
            fail("the greeting read other than its steps");
    }
    return 0;
}
