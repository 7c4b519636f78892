#pragma once

#include <QByteArray>

#include <optional>

class QIODevice;

namespace Vonari {

// Cuts what the tray has sent into its lines. A line longer than kMostLineBytes with its end is
// dropped, with one line on standard error, and reading goes on after its end: the tray's own
// lines are short, and an endless one must not grow the server without bound.
class TrayLineReader
{
public:
    static constexpr qint64 kMostLineBytes = 4096;

    explicit TrayLineReader(QIODevice& in) : in(in) {}

    // The next whole line within the limit, with its end; none while no whole line is left.
    std::optional<QByteArray> nextLine();

private:
    static void reportOverlong();

    QIODevice& in;
    // The start of an overlong line was dropped; its rest, up to its end, goes too.
    bool inOverlong = false;
};

} // namespace Vonari
