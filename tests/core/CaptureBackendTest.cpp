/*
 * Checks that capture backend names turn into values and back. One table gives parseCaptureBackend
 * spellings in mixed case, near misses and an empty text; the other asks captureBackendName for
 * each value's name and feeds the answer to the parser again, so a printed name must also be
 * accepted as input.
 */
#include "core/CaptureBackendNames.h"

#include <gtest/gtest.h>

#include <array>

namespace Vonari {
namespace {

struct Parse
{
    const char* text;
    bool known;
    // Not looked at when known is false, so Auto in those rows is only a filler.
    CaptureBackend value;
};

constexpr std::array kParses{
    Parse{"auto", true, CaptureBackend::Auto},
    Parse{"dda", true, CaptureBackend::Dda},
    Parse{"DDA", true, CaptureBackend::Dda},
    Parse{"Duplication", true, CaptureBackend::Dda},
    Parse{"wgc", true, CaptureBackend::Wgc},
    Parse{"GdI", true, CaptureBackend::Gdi},
    Parse{"idd", true, CaptureBackend::Idd},
    Parse{"sck", true, CaptureBackend::Sck},
    Parse{"cgds", true, CaptureBackend::Cgds},
    Parse{"cg", true, CaptureBackend::Cgds},
    Parse{"", false, CaptureBackend::Auto},
    Parse{"dxgi", false, CaptureBackend::Auto},
    Parse{"dd", false, CaptureBackend::Auto},
    Parse{"ddaa", false, CaptureBackend::Auto},
    Parse{"gdi ", false, CaptureBackend::Auto},
    Parse{"\xC4" "uto", false, CaptureBackend::Auto}, // only A-Z are folded
};

TEST(CaptureBackendTest, ParsesEveryNameInEitherCase)
{
    for (const Parse& parse : kParses) {
        SCOPED_TRACE(parse.text);
        // No row expects 99, so a failed parse that wrote anything, even Auto, would show in the
        // second check.
        CaptureBackend value = CaptureBackend(99);
        EXPECT_EQ(parseCaptureBackend(parse.text, value), parse.known);
        EXPECT_EQ(value, parse.known ? parse.value : CaptureBackend(99));
    }
    CaptureBackend untouched = CaptureBackend::Gdi;
    EXPECT_FALSE(parseCaptureBackend(nullptr, untouched));
    EXPECT_EQ(untouched, CaptureBackend::Gdi);
}

TEST(CaptureBackendTest, NamesEachValueByItsFirstName)
{
    struct Name
    {
        CaptureBackend value;
        const char* name;
    };
    // The last two values, 7 and -1, have no name of their own and must still give a usable
    // string, "auto".
    constexpr std::array names{
        Name{CaptureBackend::Auto, "auto"}, Name{CaptureBackend::Dda, "dda"},
        Name{CaptureBackend::Wgc, "wgc"},   Name{CaptureBackend::Gdi, "gdi"},
        Name{CaptureBackend::Idd, "idd"},   Name{CaptureBackend::Sck, "sck"},
        Name{CaptureBackend::Cgds, "cgds"}, Name{CaptureBackend(7), "auto"},
        Name{CaptureBackend(-1), "auto"},
    };
    for (const Name& name : names) {
        EXPECT_STREQ(captureBackendName(name.value), name.name);
        CaptureBackend back = CaptureBackend(99);
        ASSERT_TRUE(parseCaptureBackend(captureBackendName(name.value), back));
    }
}

} // namespace
} // namespace Vonari
