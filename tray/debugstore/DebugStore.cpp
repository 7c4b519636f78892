/*
 * Keeps a bounded history of screen events and display trace entries, parsed from text lines,
 * together with the latest capture figures, and turns them into text for viewing, copying and
 * export. The record and update methods parse a line, change the store and emit changed; a line
 * they refuse leaves it untouched. One index selects the event that the readers show, all of them
 * through currentEvent. In latest mode the index follows each new event; stepping back leaves that
 * mode, and reaching the last event again restores it.
 */
#include "debugstore/DebugStore.h"

#include "base/Log.h"
#include "common/SaveTextFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>

#include <algorithm>
#include <cstddef>

namespace {

using Screen = DebugStore::Screen;

// A long session must not grow the store without end.
constexpr std::size_t kMostEvents = 500;
constexpr qsizetype kMostTraceEntries = 500;
// The trace's text together, as held (UTF-16), so that long entries cannot fill the memory.
constexpr qsizetype kMostTraceBytes = 1024 * 1024;
// Far past the longest event or trace line; a longer one is refused before it is split, which
// would cost a string per separator.
constexpr qsizetype kMostRecordedLineChars = 16 * 1024;
// The window has room for this many trace entries.
constexpr qsizetype kShownTraceEntries = 18;
// Source, time, screen count and capture id. The screens follow, so this is also the index of the
// first one.
constexpr int kFewestEventParts = 4;
// Four fixed parts and the start of the free text, which may itself contain separators.
constexpr int kFewestTraceParts = 5;
constexpr int kFewestCaptureInfoParts = 6;
// Fields 0 to 13 must be there; 14 to 20 are optional and are read only when the list reaches
// them.
constexpr int kFewestScreenFields = 14;
// The type value by which virtualScreenLines finds its screen.
constexpr uint kVirtualScreenType = 505;

constexpr QLatin1StringView kEventPrefix("DEBUG_EVENT:");
constexpr QLatin1StringView kTracePrefix("DISPLAY_TRACE:");
constexpr QLatin1StringView kFramePrefix("frame=");
constexpr QLatin1StringView kDisplayPrefix("display=");
constexpr QLatin1StringView kTimeFormat("h:mm:ss.zzz");
constexpr QLatin1StringView kIndent("  ");

// Where each member of a screen stands in its comma-separated list; a field the list does not
// reach leaves the member as it is.
template <typename T>
struct ScreenField
{
    int index;
    T Screen::*member;
};

// The five tables together cover the indices 0 to 20, each once. An index entered twice would put
// the same field into two members.
constexpr ScreenField<uint> kUIntFields[] = {
    {0, &Screen::id}, {1, &Screen::secondaryId}, {12, &Screen::mirrorOf},
    {14, &Screen::type}, {15, &Screen::spareValue},
};
constexpr ScreenField<int> kIntFields[] = {
    {2, &Screen::width}, {3, &Screen::height}, {4, &Screen::widthPt},
    {5, &Screen::heightPt}, {18, &Screen::x}, {19, &Screen::y},
};
constexpr ScreenField<double> kDoubleFields[] = {{6, &Screen::scale}, {17, &Screen::refreshHz}};
constexpr ScreenField<bool> kFlagFields[] = {
    {7, &Screen::builtIn}, {8, &Screen::mainScreen}, {9, &Screen::spareFlag1},
    {10, &Screen::hidpi}, {11, &Screen::mirroring}, {16, &Screen::spareFlag2},
};
constexpr ScreenField<QString> kTextFields[] = {{13, &Screen::foundBy}, {20, &Screen::identity}};

// Numbers that do not parse, negative ones in unsigned fields among them, read as 0.
uint readUInt(const QString& field) { return field.toUInt(); }
int readInt(const QString& field) { return field.toInt(); }
double readDouble(const QString& field) { return field.toDouble(); }
// Only exactly "1" is true; "true" or "01" reads as false.
bool readFlag(const QString& field) { return field == u'1'; }
QString readText(const QString& field) { return field; }

template <typename T, std::size_t N, typename Read>
void fill(Screen& screen, const QStringList& fields, const ScreenField<T> (&table)[N], Read read)
{
    // A list of 14 fields ends at index 13, so entries such as type at 14 or identity at 20 are
    // skipped rather than read past the end.
    for (const ScreenField<T>& entry : table) {
        if (entry.index < fields.size())
            screen.*entry.member = read(fields[entry.index]);
    }
}

Screen screenFrom(const QStringList& fields)
{
    Screen screen;
    fill(screen, fields, kUIntFields, readUInt);
    fill(screen, fields, kIntFields, readInt);
    fill(screen, fields, kDoubleFields, readDouble);
    fill(screen, fields, kFlagFields, readFlag);
    fill(screen, fields, kTextFields, readText);
    return screen;
}

// False, with one error line that names the line by its prefix without the colon, for a line too
// long to be recorded.
bool recordable(const QString& line, QLatin1StringView prefix)
{
    // The length counts the prefix too, and a line of exactly 16384 characters still passes.
    if (line.size() <= kMostRecordedLineChars)
        return true;
    // The view is printed by length: for "DEBUG_EVENT:", 12 characters long, 11 are printed, which
    // drops the colon.
    Vonari::logError("[tray] a %.*s line over %lld characters; dropped it", int(prefix.size() - 1),
                     prefix.data(), static_cast<long long>(kMostRecordedLineChars));
    return false;
}

qsizetype heldBytes(const QString& text)
{
    // Two bytes per QChar, so the limit of 1 MiB is reached at 524288 characters. The lists' own
    // overhead is not counted.
    return text.size() * qsizetype(sizeof(QChar));
}

QString localTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(kTimeFormat);
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString yesNo(bool flag) { return flag ? QStringLiteral("yes") : QStringLiteral("no"); }

QString idLine(const Screen& screen)
{
    return QStringLiteral("id #%1 <%2>").arg(screen.id).arg(screen.secondaryId);
}

QString widthLine(const Screen& screen)
{
    return QStringLiteral("w %1 (%2 pt)").arg(screen.width).arg(screen.widthPt);
}

QString heightLine(const Screen& screen)
{
    return QStringLiteral("h %1 (%2 pt)").arg(screen.height).arg(screen.heightPt);
}

void appendIndented(QStringList& lines, const QStringList& more)
{
    for (const QString& line : more)
        lines << kIndent + line;
}

} // namespace

DebugStore::DebugStore(QObject* parent) : QObject(parent) {}

const DebugStore::Event* DebugStore::currentEvent() const
{
    // A null result means there is nothing to show, and every reader has to allow for it. The
    // pointer leads into m_events, so it must not be kept across recordFromLine, which can erase
    // and add events.
    if (m_eventIndex < 0 || m_eventIndex >= eventCount())
        return nullptr;
    return &m_events[std::size_t(m_eventIndex)];
}

QString DebugStore::timestamp() const
{
    const Event* event = currentEvent();
    return event ? localTime(event->timestamp) : QStringLiteral("--:--:--");
}

QString DebugStore::sourceFn() const
{
    const Event* event = currentEvent();
    return event ? event->sourceFn : QStringLiteral("--");
}

int DebugStore::screenCount() const
{
    const Event* event = currentEvent();
    return event ? int(event->screens.size()) : 0;
}

QVariantList DebugStore::allScreenLines() const
{
    QVariantList all;
    if (const Event* event = currentEvent()) {
        for (const Screen& screen : event->screens)
            all << QVariant(screenLines(screen, event->captureId));
    }
    return all;
}

QStringList DebugStore::curVScreenLines() const
{
    const Event* event = currentEvent();
    return event ? virtualScreenLines(*event) : QStringList();
}

QStringList DebugStore::captureLines() const
{
    // With both ids at 0 no capture has been reported, and the empty list lets eventLines leave
    // out its heading.
    if (m_captureDisplay == 0 && m_captureTarget == 0)
        return {};
    QStringList lines{QStringLiteral("display #%1").arg(m_captureDisplay),
                      QStringLiteral("target #%1").arg(m_captureTarget),
                      QStringLiteral("stream %1").arg(m_captureStream),
                      QStringLiteral("scale %1").arg(fixed(m_captureScale, 1))};
    if (m_surfaceWidth != 0 || m_surfaceHeight != 0)
        lines << QStringLiteral("surface %1x%2").arg(m_surfaceWidth).arg(m_surfaceHeight);
    lines << QStringLiteral("frames %1").arg(m_captureFrames)
          << QStringLiteral("last %1").arg(m_captureLast);
    return lines;
}

QStringList DebugStore::displayTraceLines() const
{
    // Takes the end of the trace: with 25 entries it starts at 7, and with 3 the max keeps the
    // start at 0 instead of a negative position.
    return m_trace.mid(std::max<qsizetype>(0, m_trace.size() - kShownTraceEntries));
}

QVariantList DebugStore::screenIDs() const
{
    QVariantList ids;
    if (const Event* event = currentEvent()) {
        for (const Screen& screen : event->screens)
            ids << QVariant(screen.id);
    }
    return ids;
}

QStringList DebugStore::screenLines(const Screen& screen, uint captureId)
{
    QString first = idLine(screen);
    // A capture id of 0 stands for none, so a screen whose id is 0 is never marked. The marks are
    // added in a fixed order, as in "id #5 <6> [cap] int main".
    if (captureId != 0 && captureId == screen.id)
        first += QLatin1StringView(" [cap]");
    if (screen.builtIn)
        first += QLatin1StringView(" int");
    if (screen.mainScreen)
        first += QLatin1StringView(" main");
    QStringList lines{
        first,
        QStringLiteral("found %1()").arg(screen.foundBy.isEmpty() ? QStringLiteral("?") : screen.foundBy),
        widthLine(screen),
        heightLine(screen),
        QStringLiteral("hidpi %1").arg(screen.scale > 0 ? fixed(screen.scale, 1) : QStringLiteral("???")),
        QStringLiteral("hz %1 at %2,%3")
            .arg(screen.refreshHz > 0 ? fixed(screen.refreshHz, 2) : QStringLiteral("???"))
            .arg(screen.x)
            .arg(screen.y),
    };
    if (!screen.identity.isEmpty())
        lines << QStringLiteral("identity %1").arg(screen.identity);
    // A mirroring screen with no source id is shown as mirroring itself.
    if (screen.mirroring) {
        lines << QStringLiteral("mirrorof %1")
                     .arg(screen.mirrorOf == 0 ? QStringLiteral("self") : QString::number(screen.mirrorOf));
    }
    return lines;
}

QStringList DebugStore::virtualScreenLines(const Event& event)
{
    // Takes the first match only; recordFromLine sorts the screens, so that is the one with the
    // lowest id.
    const auto found = std::find_if(event.screens.begin(), event.screens.end(),
                                    [](const Screen& s) { return s.type == kVirtualScreenType; });
    if (found == event.screens.end())
        return {};
    const Screen& virtualScreen = *found;
    QStringList lines{idLine(virtualScreen),
                      QStringLiteral("mirroring %1").arg(yesNo(virtualScreen.mirroring))};
    // A source that is the screen itself says nothing new and is left out.
    if (virtualScreen.mirrorOf != 0 && virtualScreen.mirrorOf != virtualScreen.id)
        lines << QStringLiteral("mirrorof %1").arg(virtualScreen.mirrorOf);
    QStringList mirrors;
    // Looks the other way, for screens that name this one as their source. With the virtual screen
    // at id 3 and screens 1 and 2 mirroring it, the line reads "mirroringto 1, 2".
    for (const Screen& other : event.screens) {
        if (other.id != virtualScreen.id && other.mirrorOf == virtualScreen.id)
            mirrors << QString::number(other.id);
    }
    if (!mirrors.isEmpty())
        lines << QStringLiteral("mirroringto %1").arg(mirrors.join(QLatin1StringView(", ")));
    lines << widthLine(virtualScreen) << heightLine(virtualScreen)
          << QStringLiteral("hidpi %1").arg(yesNo(virtualScreen.hidpi));
    return lines;
}

QStringList DebugStore::eventLines(const Event& event, int index, int count) const
{
    // The index counts from 0 and is printed from 1, so index 0 of 3 gives "EVENT 1/3".
    QStringList lines{QStringLiteral("EVENT %1/%2").arg(index + 1).arg(count),
                      localTime(event.timestamp), event.sourceFn, QStringLiteral("screens")};
    for (const Screen& screen : event.screens) {
        appendIndented(lines, screenLines(screen, event.captureId));
        lines << QString();
    }
    if (const QStringList virtualLines = virtualScreenLines(event); !virtualLines.isEmpty()) {
        lines << QStringLiteral("virtual");
        appendIndented(lines, virtualLines);
        lines << QString();
    }
    // These are the store's figures at the time of the call, not values kept with the event, so an
    // export shows the same capture block under each event.
    if (const QStringList capture = captureLines(); !capture.isEmpty()) {
        lines << QStringLiteral("capture");
        appendIndented(lines, capture);
    }
    return lines;
}

void DebugStore::recordFromLine(const QString& line)
{
    // The prefix is tested first, so a long line of another kind is passed over without an error
    // being logged.
    if (!line.startsWith(kEventPrefix) || !recordable(line, kEventPrefix))
        return;
    // The parts are source|time|count|capture id|screen|screen, each screen being a
    // comma-separated list.
    const QStringList parts = line.sliced(kEventPrefix.size()).split(u'|');
    if (parts.size() < kFewestEventParts)
        return;
    Event event{parts[1].toLongLong(), parts[0], {}, readUInt(parts[3])};
    const int count = readInt(parts[2]);
    // Bounded by the stated count and by the parts actually present: a count of 3 in a line of 6
    // parts reads two screens. A count that is negative or does not parse reads none.
    for (int i = 0; i < count && i + kFewestEventParts < parts.size(); ++i) {
        const QStringList fields = parts[i + kFewestEventParts].split(u',');
        // A screen with too few fields is left out by itself; the event and its other screens are
        // kept.
        if (fields.size() >= kFewestScreenFields)
            event.screens.push_back(screenFrom(fields));
    }
    // Ordered by id, so a screen's place in the lists does not depend on the order in which the
    // line named it.
    std::sort(event.screens.begin(), event.screens.end(),
              [](const Screen& a, const Screen& b) { return a.id < b.id; });
    // Makes room before adding, so the store never exceeds 500 events. Removing the first one
    // moves the others down by one, and the index moves with them: a view at 7 goes to 6 and still
    // shows the same event. At 0 the shown event is the one removed, and the next takes its place.
    if (m_events.size() >= kMostEvents) {
        m_events.erase(m_events.begin());
        if (m_eventIndex > 0)
            --m_eventIndex;
    }
    m_events.push_back(std::move(event));
    // Outside latest mode the index stays, so a new event does not pull the view away from the one
    // being read.
    if (m_latestMode)
        m_eventIndex = eventCount() - 1;
    emit changed();
}

void DebugStore::recordDisplayTrace(const QString& line)
{
    if (!line.startsWith(kTracePrefix) || !recordable(line, kTracePrefix))
        return;
    const QStringList parts = line.sliced(kTracePrefix.size()).split(u'|');
    if (parts.size() < kFewestTraceParts)
        return;
    // The split text is joined again, so a "|" inside it survives: parts 1|2|3|4|a|b end in "a|b".
    // The arguments go in together, so a "%1" within the text is not replaced.
    m_trace << QStringLiteral("%1  #%2  %3/%4  %5")
                   .arg(localTime(parts[0].toLongLong()), parts[1], parts[2], parts[3],
                        parts.sliced(kFewestTraceParts - 1).join(u'|'));
    m_traceBytes += heldBytes(m_trace.last());
    // Drops the oldest entries until both limits hold, which can take several for one long
    // addition. The list is never emptied: recordable keeps a single entry far below the byte
    // limit.
    while (m_trace.size() > kMostTraceEntries || m_traceBytes > kMostTraceBytes)
        m_traceBytes -= heldBytes(m_trace.takeFirst());
    emit changed();
}

void DebugStore::updateCaptureInfo(const QString& line)
{
    // Unlike the event and trace lines this one is read without a prefix. Its parts are
    // last|display|target|stream|scale|frames; a shorter line changes nothing, and parts beyond
    // the sixth are ignored.
    const QStringList parts = line.split(u'|');
    if (parts.size() < kFewestCaptureInfoParts)
        return;
    m_captureLast = parts[0];
    m_captureDisplay = readUInt(parts[1]);
    m_captureTarget = readUInt(parts[2]);
    m_captureStream = parts[3];
    m_captureScale = readDouble(parts[4]);
    m_captureFrames = parts[5].toULongLong();
    emit changed();
}

void DebugStore::updateCaptureSurface(const QString& line)
{
    // Reads a form such as "1920x1080|frame=42|display=5". split returns at least one part even
    // for an empty line, so parts[0] and sliced(1) are valid.
    const QStringList parts = line.split(u'|');
    // Without an "x" the previous size is kept, while the parts that follow are still read.
    if (const QStringList size = parts[0].split(u'x'); size.size() >= 2) {
        m_surfaceWidth = readUInt(size[0]);
        m_surfaceHeight = readUInt(size[1]);
    }
    for (const QString& part : parts.sliced(1)) {
        // The named parts may come in any order, and one that is missing leaves its value as it
        // was. Unknown names are ignored.
        if (part.startsWith(kFramePrefix))
            m_captureFrames = part.sliced(kFramePrefix.size()).toULongLong();
        else if (part.startsWith(kDisplayPrefix))
            m_captureDisplay = readUInt(part.sliced(kDisplayPrefix.size()));
    }
    emit changed();
}

void DebugStore::stepBack()
{
    if (m_eventIndex <= 0)
        return;
    // Leaving latest mode is what holds the view still; otherwise the next event would move the
    // index back to the end.
    m_latestMode = false;
    --m_eventIndex;
    emit changed();
}

void DebugStore::stepFwd()
{
    if (m_eventIndex >= eventCount() - 1)
        return;
    ++m_eventIndex;
    // Arriving at the last event turns following on again: with 3 events, a step from 1 to 2 does
    // so and a step from 0 to 1 does not.
    m_latestMode = m_eventIndex == eventCount() - 1;
    emit changed();
}

void DebugStore::goLatest()
{
    if (m_events.empty())
        return;
    // Sets the mode along with the index, so that later events are followed as well.
    m_latestMode = true;
    m_eventIndex = eventCount() - 1;
    emit changed();
}

void DebugStore::copyEvent() const
{
    if (const Event* event = currentEvent()) {
        QGuiApplication::clipboard()->setText(eventLines(*event, m_eventIndex, eventCount()).join(u'\n'),
                                              QClipboard::Clipboard);
    }
}

void DebugStore::exportAllEvents()
{
    // With neither events nor trace there is nothing to save, and saveTextFile is not called.
    if (m_events.empty() && m_trace.isEmpty())
        return;
    const QString rule(40, u'=');
    QStringList lines;
    // The trace goes first, as one block for the whole session, because its entries are not tied
    // to single events.
    if (!m_trace.isEmpty())
        lines << QStringLiteral("DISPLAY TRANSITIONS") << m_trace << QString() << rule;
    for (std::size_t i = 0; i < m_events.size(); ++i)
        lines << eventLines(m_events[i], int(i), eventCount()) << QString() << QString() << rule;
    // Taken once, so the time in the text and the one in the file name agree. The name uses a
    // format of its own because Windows does not allow colons in file names.
    const QDateTime now = QDateTime::currentDateTime();
    lines << QStringLiteral("RESULT %1").arg(now.toString(kTimeFormat))
          << QStringLiteral("SERVER v%1").arg(QCoreApplication::applicationVersion());
    // A cancelled or failed save is the user's to see; the store has nothing to add.
    Vonari::saveTextFile(lines.join(u'\n'),
                         QStringLiteral("BrevaneLink_%1.txt").arg(now.toString(u"yyyyMMdd_HHmmss")),
                         QStringLiteral("Share Screen-Related Logs"));
}

void DebugStore::requestCapture(uint displayID)
{
    // The store starts no capture itself and changes nothing here; whoever is connected to the
    // signal acts on it.
    emit captureRequested(displayID);
}
