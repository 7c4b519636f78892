/*
 * Keeps the owed lid-close actions in a small text file that is read and rewritten whole. Changing
 * one plan's line reads every entry, edits the list in memory and stores it again, so the lines of
 * other plans survive. Reading also repairs: a line that does not parse, or repeats a plan, is
 * left out and the shorter list is stored at once. Storing never reads, so the two cannot call
 * each other in a loop. An empty path from journalPath makes reads come back empty and stores do
 * nothing.
 */
#include "common/LidJournal.h"

#include "windows/DataFiles.h"
#include "windows/TextFields.h"

#include <fileapi.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace Vonari {
namespace {

// Far more than the lines of every power plan a machine has; a larger file is not the writer's.
constexpr size_t kJournalBytes = 64 * 1024;
// "%47s": the widest GUID text a reader takes.
constexpr size_t kGuidTextWidest = 47;

WideString journalPath()
{
    return userDataFilePath(W("lid-close.txt"));
}

std::string guidText(const GUID& guid)
{
    // The text takes 36 characters, 32 digits and 4 dashes, plus the terminator.
    char text[40];
    const int length = std::snprintf(
        text, sizeof text, "%08" PRIx32 "-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
        uint32_t(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3), unsigned(guid.Data4[0]),
        unsigned(guid.Data4[1]), unsigned(guid.Data4[2]), unsigned(guid.Data4[3]),
        unsigned(guid.Data4[4]), unsigned(guid.Data4[5]), unsigned(guid.Data4[6]),
        unsigned(guid.Data4[7]));
    return length > 0 ? std::string(text, size_t(length)) : std::string();
}

// The hexadecimal number of exactly `digits` digits at `at` in the text.
template <typename Number>
bool readHex(std::string_view text, size_t at, size_t digits, Number& out)
{
    // Checked before any pointer is formed, so the digits asked for lie inside the text.
    if (at + digits > text.size())
        return false;
    const char* first = text.data() + at;
    const char* last = first + digits;
    const auto isDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // Every character must be a digit before the conversion, so "12-4" is refused rather than read
    // as 12. Callers pair the digit count with the width of the number, 8 for 32 bits, 4 for 16
    // and 2 for 8, so the value always fits.
    if (!std::all_of(first, last, isDigit))
        return false;
    const auto [end, error] = std::from_chars(first, last, out, 16);
    return error == std::errc() && end == last;
}

// The eleven fields of the GUID text, each with all its digits.
std::optional<GUID> guidOf(std::string_view text)
{
    constexpr size_t kLength = 36;
    // The length is tested first, which makes the fixed positions after it valid to index.
    if (text.size() != kLength || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return std::nullopt;
    GUID guid{};
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    if (!readHex(text, 0, 8, data1) || !readHex(text, 9, 4, data2) || !readHex(text, 14, 4, data3))
        return std::nullopt;
    // Where each byte of Data4 starts: two bytes lie between the dashes at 18 and 23, and the
    // other six follow from 24 on.
    constexpr size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (size_t i = 0; i < 8; ++i) {
        uint8_t byte = 0;
        if (!readHex(text, kByteAt[i], 2, byte))
            return std::nullopt;
        guid.Data4[i] = byte;
    }
    guid.Data1 = data1;
    guid.Data2 = data2;
    guid.Data3 = data3;
    return guid;
}

// The views point into the text passed in, which must outlive them. A newline ends a line instead
// of starting another, so "a\nb\n" gives two lines and no empty third; a last line without a
// newline is still returned.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::vector<LidJournalEntry>::iterator entryOf(std::vector<LidJournalEntry>& entries,
                                               const GUID& scheme)
{
    return std::ranges::find_if(entries,
                                [&](const LidJournalEntry& e) { return e.scheme == scheme; });
}

} // namespace

std::string formatLidJournalLine(const LidJournalEntry& entry)
{
    const std::string guid = guidText(entry.scheme);
    // The longest line is 80 characters: 36 for the plan, two numbers of up to 10, a time of up to
    // 20, three blanks and the newline. Should a line ever not fit, an empty string is returned
    // instead of a cut one.
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "%s %" PRIu32 " %" PRIu32 " %lld\n", guid.c_str(),
                      uint32_t(entry.actions.ac), uint32_t(entry.actions.dc),
                      static_cast<long long>(entry.writtenAt));
    return length > 0 && size_t(length) < sizeof line ? std::string(line, size_t(length))
                                                       : std::string();
}

std::optional<LidJournalEntry> parseLidJournalLine(std::string_view line)
{
    TextFields fields(line);
    std::string guid;
    uint32_t ac = 0;
    uint32_t dc = 0;
    int64_t writtenAt = 0;
    // Fields are read in the order they are written, and the first that fails ends the parse, so
    // no half-filled entry comes out.
    if (!fields.readToken(guid, kGuidTextWidest) || !fields.readUint32(ac) ||
        !fields.readUint32(dc) || !fields.readInt64(writtenAt))
        return std::nullopt;
    const std::optional<GUID> scheme = guidOf(guid);
    if (!scheme)
        return std::nullopt;
    return LidJournalEntry{*scheme, {DWORD(ac), DWORD(dc)}, writtenAt};
}

std::vector<LidJournalEntry> readLidJournal()
{
    const WideString path = journalPath();
    std::string text;
    if (path.empty() || !readSmallFile(path, text, kJournalBytes))
        return {};
    std::vector<LidJournalEntry> entries;
    // Set by an unreadable line and by a repeated plan alike; a file with neither is not
    // rewritten.
    bool dropped = false;
    for (const std::string_view line : linesOf(text)) {
        const std::optional<LidJournalEntry> entry = parseLidJournalLine(line);
        // A second line for one plan is not the writer's; the first one stands.
        if (entry && entryOf(entries, entry->scheme) == entries.end())
            entries.push_back(*entry);
        else
            dropped = true;
    }
    if (dropped)
        storeLidJournal(entries);
    return entries;
}

void writeLidJournal(const GUID& scheme, LidActions actions)
{
    // Starts from the stored list, since storing replaces the whole file and would otherwise lose
    // the lines of other plans.
    std::vector<LidJournalEntry> entries = readLidJournal();
    const LidJournalEntry entry{scheme, actions, int64_t(_time64(nullptr))};
    if (const auto found = entryOf(entries, scheme); found != entries.end())
        *found = entry;
    else
        entries.push_back(entry);
    storeLidJournal(entries);
}

void deleteLidJournal(const GUID& scheme)
{
    std::vector<LidJournalEntry> entries = readLidJournal();
    // A plan without a line causes no write here.
    if (const auto found = entryOf(entries, scheme); found != entries.end()) {
        entries.erase(found);
        storeLidJournal(entries);
    }
}

void storeLidJournal(const std::vector<LidJournalEntry>& entries)
{
    const WideString path = journalPath();
    if (path.empty())
        return;
    // No entries means no file, so a later read finds nothing owed.
    if (entries.empty()) {
        DeleteFileW(path.c_str());
        return;
    }
    std::string text;
    for (const LidJournalEntry& entry : entries)
        text += formatLidJournalLine(entry);
    // A line that cannot be formatted adds nothing to the text. If that leaves it empty, the file
    // already on disk is kept rather than overwritten with nothing.
    if (!text.empty())
        writeSmallFile(path, text);
}

} // namespace Vonari
