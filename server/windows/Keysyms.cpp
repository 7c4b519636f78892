/*
 * Translates X11 keysyms by tables fixed at compile time, either to a Windows virtual key or to a
 * Unicode code point. Single entries and runs are expanded into one table of 256 slots, so
 * specialKey needs a range test and one load. keysymToCodePoint tries two numeric ranges and then
 * searches a short list. The two lookups share nothing, and a keysym that specialKey knows has no
 * code point here.
 */
#include "windows/Keysyms.h"

#include <windows.h>
#include <winuser.h>

#include <algorithm>
#include <array>

namespace Vonari {
namespace {

struct SpecialKeyEntry
{
    uint16_t keysym;
    uint16_t vk;
    // Tells apart keys that share a virtual key: 0xFF0D and 0xFF8D both give VK_RETURN, only the
    // second extended.
    bool extended;
};

constexpr bool E = true;

// Two keysyms may give the same virtual key, as 0xFFE7 and 0xFFEB do, but no two may share a low
// byte, because that byte is the slot.
constexpr SpecialKeyEntry kSpecialKeys[] = {
    {0xFFE1, VK_LSHIFT, false},    {0xFFE2, VK_RSHIFT, false},    {0xFFE3, VK_LCONTROL, false},
    {0xFFE4, VK_RCONTROL, E},      {0xFFE9, VK_LMENU, false},     {0xFFEA, VK_RMENU, E},
    {0xFFE7, VK_LWIN, E},          {0xFFEB, VK_LWIN, E},          {0xFFE8, VK_RWIN, E},
    {0xFFEC, VK_RWIN, E},          {0xFFE5, VK_CAPITAL, false},   {0xFF51, VK_LEFT, E},
    {0xFF52, VK_UP, E},            {0xFF53, VK_RIGHT, E},         {0xFF54, VK_DOWN, E},
    {0xFF50, VK_HOME, E},          {0xFF57, VK_END, E},           {0xFF55, VK_PRIOR, E},
    {0xFF56, VK_NEXT, E},          {0xFF08, VK_BACK, false},      {0xFFFF, VK_DELETE, E},
    {0xFF09, VK_TAB, false},       {0xFF0D, VK_RETURN, false},    {0xFF1B, VK_ESCAPE, false},
    {0xFF63, VK_INSERT, E},        {0xFF0B, VK_CLEAR, false},     {0xFFAA, VK_MULTIPLY, false},
    {0xFFAB, VK_ADD, false},       {0xFFAD, VK_SUBTRACT, false},  {0xFFAE, VK_DECIMAL, false},
    {0xFFAF, VK_DIVIDE, E},        {0xFF8D, VK_RETURN, E},        {0xFFBD, 0x92, false},
    {0xFFAC, VK_SEPARATOR, false}, {0xFF95, VK_HOME, E},          {0xFF9C, VK_END, E},
    {0xFF96, VK_LEFT, E},          {0xFF97, VK_UP, E},            {0xFF98, VK_RIGHT, E},
    {0xFF99, VK_DOWN, E},          {0xFF9A, VK_PRIOR, E},         {0xFF9B, VK_NEXT, E},
    {0xFF9E, VK_INSERT, E},        {0xFF9F, VK_DELETE, E},        {0xFF6A, VK_HELP, false},
    {0xFF13, VK_PAUSE, false},     {0xFF61, VK_SNAPSHOT, E},      {0xFF7F, VK_NUMLOCK, E},
    {0xFF67, VK_APPS, E},
};

// F1 to F24 and the keypad's digits, each a run of consecutive keysyms and virtual keys.
struct SpecialKeyRun
{
    uint16_t firstKeysym;
    uint16_t firstVk;
    // The last keysym is firstKeysym + count - 1: from 0xFFBE, 24 keys end at 0xFFD5, which is
    // VK_F24.
    uint16_t count;
};

constexpr SpecialKeyRun kSpecialKeyRuns[] = {
    {0xFFBE, VK_F1, 24},
    {0xFFB0, VK_NUMPAD0, 10},
};

// The 24 and 10 repeat the counts in kSpecialKeyRuns and have to change with them.
constexpr size_t kSpecialKeyCount = std::size(kSpecialKeys) + 24 + 10;
static_assert(kSpecialKeyCount == 83);

// By the keysym's low byte; compiled in, so no thread ever builds it.
constexpr std::array<SpecialKey, 256> kSpecialKeyTable = [] {
    // Slots that nothing fills keep present false, which is how a caller sees that there is no
    // entry.
    std::array<SpecialKey, 256> table{};
    for (const SpecialKeyEntry& entry : kSpecialKeys)
        table[entry.keysym & 0xFF] = {entry.vk, entry.extended, true};
    for (const SpecialKeyRun& run : kSpecialKeyRuns)
        for (uint16_t i = 0; i < run.count; ++i)
            table[(run.firstKeysym + i) & 0xFF] = {uint16_t(run.firstVk + i), false, true};
    return table;
}();

// A slot written twice counts once, so a low byte used by two entries, or by an entry and a run,
// brings the count below 83 and stops the build.
static_assert(std::ranges::count_if(kSpecialKeyTable, [](const SpecialKey& key) {
                  return key.present;
              }) == kSpecialKeyCount);

struct CodePointPair
{
    uint16_t keysym;
    uint16_t codePoint;
};

// The Latin-2 and Greek keysyms with their letters, and four Cyrillic ones as the X11 keysym
// standard pairs them (Serbian dje, Macedonian gje and their capitals).
constexpr CodePointPair kCodePointPairs[] = {
    {0x01A1, 0x0104}, {0x01A3, 0x0141}, {0x01A5, 0x013D}, {0x01A6, 0x015A}, {0x01A9, 0x0160},
    {0x01AB, 0x0164}, {0x01AC, 0x0179}, {0x01AE, 0x017D}, {0x01B1, 0x0105}, {0x01B3, 0x0142},
    {0x01B5, 0x013E}, {0x01B6, 0x015B}, {0x01B9, 0x0161}, {0x01BB, 0x0165}, {0x01BC, 0x017A},
    {0x01BE, 0x017E}, {0x07A1, 0x0386}, {0x07A2, 0x0388}, {0x06A1, 0x0452}, {0x06A2, 0x0453},
    {0x06B1, 0x0402}, {0x06B2, 0x0403},
};

constexpr uint32_t kUnicodeKeysymBase = 0x1000000;
// The base plus 0x10FFFF, the highest Unicode code point.
constexpr uint32_t kUnicodeKeysymLast = 0x110FFFF;

} // namespace

SpecialKey specialKey(uint32_t keysym)
{
    // All bits above the low byte have to match, or 0x0108 would land in the slot of 0xFF08, the
    // Backspace key.
    if ((keysym & ~0xFFu) != 0xFF00)
        return {};
    return kSpecialKeyTable[keysym & 0xFF];
}

std::optional<uint32_t> keysymToCodePoint(uint32_t keysym)
{
    if (keysym >= 0x20 && keysym <= 0xFF)
        return keysym;
    // For example, 0x100263A gives 0x263A.
    if (keysym >= kUnicodeKeysymBase && keysym <= kUnicodeKeysymLast)
        return keysym & 0xFFFFFF;
    // The stored keysym is widened for the comparison, so 0x101A1 does not match 0x01A1.
    const auto pair = std::ranges::find(kCodePointPairs, keysym, &CodePointPair::keysym);
    if (pair == std::end(kCodePointPairs))
        return std::nullopt;
    return pair->codePoint;
}

} // namespace Vonari
