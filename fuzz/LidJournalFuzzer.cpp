// One line of the lid-close journal, as its reader reads it: the input is the line. A line that
// parses, written back in the journal's format, must read the same, and must fit the journal's
// one read.

#include "common/LidJournal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vonari {
namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void checkLine(std::string_view line)
{
    const std::optional<LidJournalEntry> entry = parseLidJournalLine(line);
    if (!entry)
        return;
    const std::string written = formatLidJournalLine(*entry);
    check(!written.empty() && written.size() < 100 && written.back() == '\n');
    const std::optional<LidJournalEntry> again = parseLidJournalLine(written);
    check(again.has_value());
    check(again->scheme == entry->scheme && again->actions == entry->actions &&
          again->writtenAt == entry->writtenAt);
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vonari::checkLine(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
