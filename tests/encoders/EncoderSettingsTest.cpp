/*
 * Checks that EncoderSettings::from carries server options over to the encoders' settings without
 * mixing them up. Pointers to members pair an option with its field, and whole structs are
 * compared, so a stray change shows as well as a missing one.
 */
#include "encoders/EncoderSettings.h"

#include "base/ServerOptions.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

TEST(EncoderSettingsTest, EachOptionReachesItsOwnFieldAlone)
{
    EXPECT_EQ(EncoderSettings::from(ServerOptions{}), EncoderSettings{})
        << "the start values match";

    struct Case
    {
        const char* name;
        bool ServerOptions::*option;
        bool EncoderSettings::*field;
    };
    const Case kCases[] = {
        {"grey mode", &ServerOptions::grayMode, &EncoderSettings::grayMode},
        {"grey red", &ServerOptions::grayRed, &EncoderSettings::grayRed},
        {"grey green", &ServerOptions::grayGreen, &EncoderSettings::grayGreen},
        {"grey blue", &ServerOptions::grayBlue, &EncoderSettings::grayBlue},
        {"4:2:0", &ServerOptions::chroma420, &EncoderSettings::chroma420},
        {"TrellJPG", &ServerOptions::trellJpg, &EncoderSettings::trellJpg},
        {"TrellJPG debug", &ServerOptions::trellJpgDebug, &EncoderSettings::trellJpgDebug},
        {"video codec", &ServerOptions::videoCodec, &EncoderSettings::videoCodec},
        {"profile", &ServerOptions::profile, &EncoderSettings::profile},
        {"dither", &ServerOptions::forceFormatDither, &EncoderSettings::forceFormatDither},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // One option is switched on at a time from fresh start values. If two were crossed, the
        // expected field would be missing and another would be set, and the comparison would fail
        // on both.
        ServerOptions options;
        options.*c.option = true;
        EncoderSettings expected;
        expected.*c.field = true;
        EXPECT_EQ(EncoderSettings::from(options), expected);
    }

    // The threshold is a number and does not fit the table of bool members, so it gets its own
    // check.
    ServerOptions threshold;
    threshold.chromaThreshold = 80;
    EXPECT_EQ(EncoderSettings::from(threshold), EncoderSettings{.chromaThreshold = 80});
}

} // namespace
} // namespace Vonari
