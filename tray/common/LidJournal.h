#pragma once

// The journal of lid-close actions that are owed a restore: "lid-close.txt" in the user's data
// folder ("Brevane Link" under LOCALAPPDATA; no journal when that is unset or empty). One line
// a power plan, "GUID AC DC TIME" (the plan in lower-case hexadecimal without braces, the
// user's own actions, the seconds since 1970 UTC when it was written), so that a plan whose
// restore failed keeps its line while another plan is held. GUI thread only.

#include "common/LidCloseAction.h"

#include <windows.h>
#include <guiddef.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vonari {

struct LidJournalEntry
{
    GUID scheme;
    LidActions actions;
    int64_t writtenAt;
};

// The line with its newline.
std::string formatLidJournalLine(const LidJournalEntry& entry);
// The four fields of one line, as the writer lays them out; nothing when one is missing or out
// of its range.
std::optional<LidJournalEntry> parseLidJournalLine(std::string_view line);

// Every line that parses, from the file's first 64 KiB. Lines that do not parse are dropped
// from the file, and a file left with none is deleted.
std::vector<LidJournalEntry> readLidJournal();
// Puts the plan's line, with the time now, in place of the one it had, or adds it; flushed to
// disk.
void writeLidJournal(const GUID& scheme, LidActions actions);
// Takes the plan's line out; the file goes with its last line.
void deleteLidJournal(const GUID& scheme);
// The journal holds these lines and no others.
void storeLidJournal(const std::vector<LidJournalEntry>& entries);

} // namespace Vonari
