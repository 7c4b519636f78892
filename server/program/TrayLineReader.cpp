#include "program/TrayLineReader.h"

#include "base/Log.h"

#include <QIODevice>

#include <utility>

namespace Vonari {

std::optional<QByteArray> TrayLineReader::nextLine()
{
    for (;;) {
        if (!in.canReadLine()) {
            // What has come of an overlong line goes at once, its end still to come.
            if (inOverlong || in.bytesAvailable() > kMostLineBytes) {
                if (!std::exchange(inOverlong, true))
                    reportOverlong();
                in.skip(in.bytesAvailable());
            }
            return std::nullopt;
        }
        QByteArray line = in.readLine();
        // The end of a line already reported.
        if (std::exchange(inOverlong, false))
            continue;
        if (line.size() <= kMostLineBytes)
            return line;
        reportOverlong();
    }
}

void TrayLineReader::reportOverlong()
{
    logError("[host] the tray sent a line over %lld bytes; dropped it",
             static_cast<long long>(kMostLineBytes));
}

} // namespace Vonari
