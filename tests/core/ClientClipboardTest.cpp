#include "support/RecordingBuffer.h"
#include "support/RecordingSessionHost.h"

#include "core/ClientClipboard.h"
#include "core/Clip.h"
#include "core/RfbMessageWriter.h"

#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The clipboard's memory of the client's text, on its own: which of the PC's texts reach the
// client and which of the client's reach the host.

namespace Vonari {
namespace {

class CopyingHost : public RecordingSessionHost
{
public:
    void clientCopiedText(const QString& text) override { copied.push_back(text.toStdString()); }

    std::vector<std::string> copied;
};

// A turn of a clipboard exchange: the client's text ('c'), the PC's ('p') or the session's
// end ('e').
struct Turn
{
    char from;
    const char* text;
};

struct ExchangeCase
{
    const char* name;
    std::vector<Turn> turns;
    std::vector<std::string> copied; // what the host was given
    std::vector<std::string> sent;   // the PC's texts that reached the client
};

TEST(ClientClipboard, OnlyTheClientsLastTextIsKeptFromCrossingBack)
{
    const ExchangeCase cases[] = {
        {"its own text is not echoed", {{'c', "a"}, {'p', "a"}}, {"a"}, {}},
        {"a repeat is dropped", {{'c', "a"}, {'c', "a"}, {'p', "b"}}, {"a"}, {"b"}},
        {"an older text goes back", {{'c', "a"}, {'c', "b"}, {'p', "a"}, {'p', "b"}},
         {"a", "b"}, {"a"}},
        {"the PC's text is not remembered", {{'p', "a"}, {'c', "a"}, {'p', "a"}}, {"a"}, {"a"}},
        {"nothing goes out after the end", {{'e', ""}, {'p', "a"}}, {}, {}},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CopyingHost host;
        RfbMessageWriter writer;
        RecordingBuffer out;
        ClientClipboard clipboard(&host, writer, out, true);
        std::vector<std::string> sent;
        for (const Turn& turn : c.turns) {
            if (turn.from == 'c') {
                clipboard.takeClientText(QByteArray(turn.text));
            } else if (turn.from == 'e') {
                clipboard.close();
            } else {
                clipboard.sendText(QString::fromUtf8(turn.text));
                const std::vector<uint8_t> bytes = out.take();
                // ServerCutText: type, three bytes of padding, the length, the text.
                if (!bytes.empty())
                    sent.emplace_back(bytes.begin() + 8, bytes.end());
            }
        }
        EXPECT_EQ(host.copied, c.copied);
        EXPECT_EQ(sent, c.sent);
    }
}

// The clip object lives on the thread that made the clipboard, the main thread for a session's,
// and exists only while the PC's text is synchronised.
TEST(ClientClipboard, TheClipBelongsToTheThreadThatMadeItUntilTheEnd)
{
    RfbMessageWriter writer;
    RecordingBuffer out;
    ClientClipboard unsynchronised(nullptr, writer, out, false);
    EXPECT_EQ(unsynchronised.clip(), nullptr);

    ClientClipboard clipboard(nullptr, writer, out, true);
    const Clip* clip = clipboard.clip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->thread(), QThread::currentThread());
    clipboard.close();
    EXPECT_EQ(clipboard.clip(), nullptr);
}

} // namespace
} // namespace Vonari
