#include "program/TrayCommand.h"

#include "base/FrameSizeLimit.h"
#include "base/Log.h"
#include "base/WideText.h"
#include "windows/DisplayMode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace Vonari {

namespace {

using Kind = TrayCommand::Kind;

constexpr int kDisplayLeastParts = 6;
constexpr int kResizeLeastParts = 3;
constexpr int32_t kDefaultScale = 150;
constexpr int32_t kMostLevel = 100;

TrayCommand commandOf(Kind kind)
{
    TrayCommand command;
    command.kind = kind;
    return command;
}

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QString trimmedLine(QByteArrayView line)
{
    while (!line.isEmpty() && isLineSpace(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isLineSpace(line.back()))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The tray writes the origin's UTF-8 bytes as URL-safe Base64 without its "=" fill.
std::string decodeOrigin(const QString& field)
{
    QByteArray encoded = field.toUtf8();
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const QByteArray bytes = QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding);
    return QString::fromUtf8(bytes).toStdString();
}

std::optional<TrayCommand> displayCommand(Kind kind, const QString& line, const QString&)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() < kDisplayLeastParts)
        return std::nullopt;
    TrayCommand command = commandOf(kind);
    DisplayRequest& request = command.display;
    request.enabled = parts[1].toInt() != 0;
    request.width = parts[2].toInt();
    request.height = parts[3].toInt();
    request.hidpi = parts[4].toInt() != 0;
    request.mirror = parts[5].toInt() != 0;
    request.scale = parts.size() > 6 ? parts[6].toInt() : kDefaultScale;
    request.requestId = parts.size() > 7 ? parts[7].toULongLong() : 0;
    request.origin = parts.size() > 8 ? decodeOrigin(parts[8]) : std::string();
    const DisplayMode mode = requestedMode(request);
    if (!frameSizeCarried(mode.backingWidth(), mode.backingHeight())) {
        logError("[host] ignoring DISPLAY %dx%d: the display would be %lldx%lld; each side must "
                 "be 1-%d",
                 int(request.width), int(request.height),
                 static_cast<long long>(mode.backingWidth()),
                 static_cast<long long>(mode.backingHeight()), int(kLongestFrameSide));
        return std::nullopt;
    }
    return command;
}

std::optional<TrayCommand> levelCommand(Kind kind, const QString&, const QString& value)
{
    TrayCommand command = commandOf(kind);
    command.level = std::clamp(value.toInt(), 0, kMostLevel);
    return command;
}

bool isUnsignedDecimal(const QString& text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "0" and nothing are the automatic choice, another number a display index, any other text a
// display's device name. A number too large for an index can only be a name.
std::optional<TrayCommand> captureDisplayCommand(Kind kind, const QString&, const QString& rest)
{
    const QString value = rest.trimmed();
    TrayCommand command = commandOf(kind);
    bool fits = false;
    const uint32_t number = value.toUInt(&fits);
    const bool isIndex = isUnsignedDecimal(value) && fits
                      && number <= uint32_t(std::numeric_limits<int32_t>::max());
    if (value.isEmpty() || (isIndex && number == 0))
        return command;
    command.target.primary = false;
    if (isIndex)
        command.target.index = int32_t(number);
    else
        command.target.device = toWideString(value);
    return command;
}

std::optional<TrayCommand> captureResizeCommand(Kind kind, const QString& line, const QString&)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() < kResizeLeastParts)
        return std::nullopt;
    const int32_t width = parts[1].toInt();
    const int32_t height = parts[2].toInt();
    if (!frameSizeCarried(width, height)) {
        logError("[host] ignoring CAPTURE_RESIZE %dx%d: each side must be 1-%d", int(width),
                 int(height), int(kLongestFrameSide));
        return std::nullopt;
    }
    TrayCommand command = commandOf(kind);
    command.width = width;
    command.height = height;
    return command;
}

// A keyword with fields is matched with the blank after it, so that a keyword the trimming
// left bare matches nothing. The fields' reader takes the whole line and what follows the
// blank.
using FieldReader = std::optional<TrayCommand> (*)(Kind kind, const QString& line,
                                                   const QString& rest);

struct Keyword
{
    std::string_view text;
    Kind kind;
    FieldReader readFields; // null for a keyword that is the whole line
};

constexpr std::array kKeywords{
    Keyword{"STOP", Kind::Stop, nullptr},
    Keyword{"DISPLAY ", Kind::Display, displayCommand},
    Keyword{"DISPLAY_QUERY", Kind::DisplayQuery, nullptr},
    Keyword{"USB_QUERY", Kind::UsbQuery, nullptr},
    Keyword{"BACKLIGHT ", Kind::Backlight, levelCommand},
    Keyword{"WARMTH ", Kind::Warmth, levelCommand},
    Keyword{"CAPTURE_DISPLAY ", Kind::CaptureDisplay, captureDisplayCommand},
    Keyword{"CAPTURE_RESIZE ", Kind::CaptureResize, captureResizeCommand},
    Keyword{"SETUP_CAP", Kind::SetupCap, nullptr},
    Keyword{"SETUP_RETRY_CAP", Kind::SetupRetryCap, nullptr},
    Keyword{"SETUP_NETWORK", Kind::SetupNetwork, nullptr},
    Keyword{"SETUP_DIRECT", Kind::SetupDirect, nullptr},
};

} // namespace

std::optional<TrayCommand> readTrayCommand(QByteArrayView bytes)
{
    const QString line = trimmedLine(bytes);
    for (const Keyword& keyword : kKeywords) {
        const QLatin1StringView text(keyword.text.data(), qsizetype(keyword.text.size()));
        if (keyword.readFields == nullptr && line == text)
            return commandOf(keyword.kind);
        if (keyword.readFields != nullptr && line.startsWith(text))
            return keyword.readFields(keyword.kind, line, line.mid(text.size()));
    }
    return std::nullopt;
}

} // namespace Vonari
