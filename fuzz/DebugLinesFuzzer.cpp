// The debug store's four line readers and its browsing. The input is lines cut at "\n"; each
// line's first byte picks what the rest becomes, by its value modulo 8: 0 a display event line
// (the prefix added), 1 a display trace line (the prefix added), 2 capture information, 3 a
// capture surface, 4 one step back, 5 one step forward, 6 the newest event, 7 a display event
// line as it stands. After each the store must stay within its bounds, keep its screens in
// order, signal at most once, and build every text it shows without fault.

#include "debugstore/DebugStore.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kMostEvents = 500;
constexpr qsizetype kMostTraceEntries = 500;
constexpr qsizetype kMostTraceBytes = 1024 * 1024;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void apply(DebugStore& store, uint8_t kind, const QString& rest)
{
    switch (kind % 8) {
    case 0: store.recordFromLine(QStringLiteral("DEBUG_EVENT:") + rest); break;
    case 1: store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:") + rest); break;
    case 2: store.updateCaptureInfo(rest); break;
    case 3: store.updateCaptureSurface(rest); break;
    case 4: store.stepBack(); break;
    case 5: store.stepFwd(); break;
    case 6: store.goLatest(); break;
    default: store.recordFromLine(rest); break;
    }
}

void checkStore(const DebugStore& store)
{
    const int count = store.eventCount();
    check(count <= kMostEvents && store.trace().size() <= kMostTraceEntries);
    check(store.eventIndex() >= (count > 0 ? 0 : -1) && store.eventIndex() < std::max(count, 1));
    check(!store.latestMode() || store.eventIndex() == count - 1);
    for (const DebugStore::Event& event : store.events()) {
        check(std::is_sorted(event.screens.begin(), event.screens.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
    }
    check(store.allScreenLines().size() == store.screenCount() && store.screenIDs().size() == store.screenCount());
    check(store.displayTraceLines().size() <= 18);
    qsizetype traceBytes = 0;
    for (const QString& entry : store.trace())
        traceBytes += entry.size() * qsizetype(sizeof(QChar));
    check(traceBytes <= kMostTraceBytes);
    check(!store.timestamp().isNull() && !store.sourceFn().isNull());
    check(store.curVScreenLines().size() <= 8 && store.captureLines().size() <= 7);
    if (count > 0)
        check(!store.eventLines(store.events()[std::size_t(store.eventIndex())], store.eventIndex(), count).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugStore store;
    int changes = 0;
    QObject::connect(&store, &DebugStore::changed, [&changes] { ++changes; });
    const QByteArrayView input(data, qsizetype(size));
    qsizetype start = 0;
    while (start < input.size()) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        const QByteArrayView line = input.sliced(start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        changes = 0;
        apply(store, uint8_t(line[0]), QString::fromUtf8(line.sliced(1)));
        check(changes <= 1);
        checkStore(store);
    }
    return 0;
}
