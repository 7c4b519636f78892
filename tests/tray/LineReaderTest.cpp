#include "app/LineReader.h"

#include "support/LogCapture.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

// Cutting a stream into lines under a cap: the same lines however the reads split the stream, a
// line past the cap dropped whole with one line, and never more of an unfinished line kept than
// the cap.

namespace Vonari {
namespace {

constexpr qsizetype kCap = 8;
constexpr char kRefusal[] = "[tray] a line over 8 bytes from the test; dropped it";

QList<QByteArray> drain(LineReader& reader)
{
    QList<QByteArray> lines;
    while (std::optional<QByteArray> line = reader.next())
        lines << *line;
    return lines;
}

qsizetype refusals(const LogCapture& log)
{
    return std::ranges::count(log.lines(LogStream::error), std::string(kRefusal));
}

TEST(LineReader, GivesTheSameLinesHoweverTheReadsSplitThem)
{
    // A line at the cap, one just over it, one far over it and a last one without its feed.
    const QByteArray stream = "short\nexactly8\n123456789\n" + QByteArray(40, 'x') + "\n\nend\ntail";
    const QList<QByteArray> expected{"short", "exactly8", "", "end"};
    for (qsizetype first = 0; first <= stream.size(); ++first) {
        for (qsizetype second = first; second <= stream.size(); second += 3) {
            SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
            LogCapture log;
            LineReader reader(kCap, "from the test");
            QList<QByteArray> lines;
            for (const QByteArray& read : {stream.first(first), stream.sliced(first, second - first),
                                           stream.sliced(second)}) {
                reader.append(read);
                lines += drain(reader);
                EXPECT_LE(reader.pending().size(), kCap);
            }
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(reader.pending(), "tail");
            EXPECT_TRUE(reader.midLine());
            EXPECT_EQ(refusals(log), 2);
        }
    }
}

TEST(LineReader, KeepsNoMoreThanTheCapOfAnUnfinishedLineAndReadsOnAfterItsFeed)
{
    LogCapture log;
    LineReader reader(kCap, "from the test");
    for (int read = 0; read < 100; ++read) {
        reader.append(QByteArray(10, 'x'));
        EXPECT_TRUE(drain(reader).isEmpty());
        EXPECT_TRUE(reader.midLine());
        EXPECT_LE(reader.pending().size(), kCap);
    }
    EXPECT_EQ(refusals(log), 1);
    reader.append("xx\nok\n");
    EXPECT_EQ(drain(reader), QList<QByteArray>{"ok"});
    EXPECT_FALSE(reader.midLine());
    EXPECT_EQ(refusals(log), 1);
}

TEST(LineReader, ClearStartsAFreshStream)
{
    for (const QByteArray& unfinished : {QByteArray("abc"), QByteArray(kCap + 1, 'x')}) {
        SCOPED_TRACE(unfinished.toStdString());
        LogCapture log;
        LineReader reader(kCap, "from the test");
        reader.append(unfinished);
        EXPECT_TRUE(drain(reader).isEmpty());
        reader.clear();
        EXPECT_FALSE(reader.midLine());
        reader.append("def\n");
        EXPECT_EQ(drain(reader), QList<QByteArray>{"def"});
    }
}

} // namespace
} // namespace Vonari
