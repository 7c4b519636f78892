#pragma once

#include "TrayRun.h"
#include "TrayScreen.h"

#include <QImage>
#include <QMap>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace Vonari::SetupView {

// The test display's primary screen, less the notification area's strip (NotificationAreaHost).
inline constexpr int kScreenWidth = 1280;
inline constexpr int kWorkAreaHeight = 800 - 24;

// One "SETUP_VIEW" report of the setup window in a preview.
struct View
{
    QString line;
    int phase = -1;
    QRect window;
    int content = 0;
    int floor = 0;
    int focus = 0;
    int scroll = 0;
    int maximum = 0;
    bool overflow = false;
    QMap<QString, QRect> rects;

    QStringList names() const { return rects.keys(); }
};

inline std::optional<View> parse(const QString& text)
{
    const qsizetype start = text.indexOf(QStringLiteral("SETUP_VIEW "));
    if (start < 0)
        return std::nullopt;
    // The log adds the QML file and line after the report.
    QString line = text.mid(start);
    line = line.left(line.lastIndexOf(QStringLiteral(" [qrc:")) >= 0
                         ? line.lastIndexOf(QStringLiteral(" [qrc:"))
                         : line.size());
    static const QRegularExpression head(QStringLiteral(
        "^SETUP_VIEW phase=(\\d+) win=(-?\\d+),(-?\\d+),(\\d+),(\\d+) content=(\\d+) floor=(\\d+) "
        "focus=(\\d+) scroll=(-?\\d+) max=(\\d+) overflow=([01])$"));
    const QStringList parts = line.split(QStringLiteral(" | "));
    const QRegularExpressionMatch match = head.match(parts.value(0));
    if (!match.hasMatch())
        return std::nullopt;
    View view;
    view.line = line;
    view.phase = match.captured(1).toInt();
    view.window = QRect(match.captured(2).toInt(), match.captured(3).toInt(),
                        match.captured(4).toInt(), match.captured(5).toInt());
    view.content = match.captured(6).toInt();
    view.floor = match.captured(7).toInt();
    view.focus = match.captured(8).toInt();
    view.scroll = match.captured(9).toInt();
    view.maximum = match.captured(10).toInt();
    view.overflow = match.captured(11) == QLatin1String("1");
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringList words = parts[i].split(u' ');
        if (words.size() != 5)
            return std::nullopt;
        view.rects.insert(words[0], QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(),
                                          words[4].toInt()));
    }
    return view;
}

// The window's last report so far, from the run's standard error, where its log goes.
inline std::optional<View> last(TrayRun::Tray& tray)
{
    const QStringList lines = tray.errors().split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (std::optional<View> view = parse(lines[i]))
            return view;
    }
    return std::nullopt;
}

// Waits for a last report that passes the check.
template <typename Check>
std::optional<View> waitFor(TrayRun::Tray& tray, Check check,
                            int milliseconds = TrayRun::kPatienceMs)
{
    std::optional<View> found;
    serveUntil(
        [&] {
            found = last(tray);
            return found.has_value() && check(*found);
        },
        milliseconds);
    return found.has_value() && check(*found) ? found : std::nullopt;
}

// The program tests' screen helpers, by the names the setup tests call them.
inline std::optional<QString> xdotool(const QStringList& arguments)
{
    return TrayScreen::runXdotool(arguments);
}

inline bool click(QPoint at)
{
    return TrayScreen::clickAt(at);
}

inline QImage grab(const QRect& area)
{
    return grabScreen(area);
}

template <typename Match>
int countPixels(const QImage& image, Match match)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += match(QColor(image.pixel(x, y))) ? 1 : 0;
    }
    return count;
}

} // namespace Vonari::SetupView
