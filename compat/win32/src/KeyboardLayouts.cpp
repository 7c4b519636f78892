// Keyboard layouts per thread: the scan code of each virtual key and the key that types each
// character, for the two layouts the machine knows.

#include "KeyboardLayouts.h"

#include <sim/Input.h>
#include <winuser.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <thread>

namespace {

// Layout handles are plain numbers here: layoutOf compares them and nothing dereferences them.
constexpr uintptr_t kUsLayout = 0x04090409;
constexpr uintptr_t kGermanLayout = 0x04070407;

// Shift states as VkKeyScanW puts them in its high byte: 1 is Shift, 2 Control and 4 Alt, so
// Control with Alt is 6.
constexpr uint8_t kShift = 1;
constexpr uint8_t kControlAlt = 6; // AltGr

struct ScanCode
{
    uint8_t vk;
    uint8_t scan;
};

// Set 1 scan codes of the US layout; extended keys give their code without the E0 prefix.
constexpr ScanCode kUsScanCodes[] = {
    {VK_BACK, 0x0E},      {VK_TAB, 0x0F},       {VK_CLEAR, 0x4C},     {VK_RETURN, 0x1C},
    {VK_SHIFT, 0x2A},     {VK_CONTROL, 0x1D},   {VK_MENU, 0x38},      {VK_PAUSE, 0x45},
    {VK_CAPITAL, 0x3A},   {VK_ESCAPE, 0x01},    {VK_SPACE, 0x39},     {VK_PRIOR, 0x49},
    {VK_NEXT, 0x51},      {VK_END, 0x4F},       {VK_HOME, 0x47},      {VK_LEFT, 0x4B},
    {VK_UP, 0x48},        {VK_RIGHT, 0x4D},     {VK_DOWN, 0x50},      {VK_SNAPSHOT, 0x54},
    {VK_INSERT, 0x52},    {VK_DELETE, 0x53},    {'0', 0x0B},          {'1', 0x02},
    {'2', 0x03},          {'3', 0x04},          {'4', 0x05},          {'5', 0x06},
    {'6', 0x07},          {'7', 0x08},          {'8', 0x09},          {'9', 0x0A},
    {'A', 0x1E},          {'B', 0x30},          {'C', 0x2E},          {'D', 0x20},
    {'E', 0x12},          {'F', 0x21},          {'G', 0x22},          {'H', 0x23},
    {'I', 0x17},          {'J', 0x24},          {'K', 0x25},          {'L', 0x26},
    {'M', 0x32},          {'N', 0x31},          {'O', 0x18},          {'P', 0x19},
    {'Q', 0x10},          {'R', 0x13},          {'S', 0x1F},          {'T', 0x14},
    {'U', 0x16},          {'V', 0x2F},          {'W', 0x11},          {'X', 0x2D},
    {'Y', 0x15},          {'Z', 0x2C},          {VK_LWIN, 0x5B},      {VK_RWIN, 0x5C},
    {VK_APPS, 0x5D},      {0x60, 0x52},         {0x61, 0x4F},         {0x62, 0x50},
    {0x63, 0x51},         {0x64, 0x4B},         {0x65, 0x4C},         {0x66, 0x4D},
    {0x67, 0x47},         {0x68, 0x48},         {0x69, 0x49},         {VK_MULTIPLY, 0x37},
    {VK_ADD, 0x4E},       {VK_SUBTRACT, 0x4A},  {VK_DECIMAL, 0x53},   {VK_DIVIDE, 0x35},
    {0x70, 0x3B},         {0x71, 0x3C},         {0x72, 0x3D},         {0x73, 0x3E},
    {0x74, 0x3F},         {0x75, 0x40},         {0x76, 0x41},         {0x77, 0x42},
    {0x78, 0x43},         {0x79, 0x44},         {0x7A, 0x57},         {0x7B, 0x58},
    {0x7C, 0x64},         {0x7D, 0x65},         {0x7E, 0x66},         {0x7F, 0x67},
    {0x80, 0x68},         {0x81, 0x69},         {0x82, 0x6A},         {0x83, 0x6B},
    {0x84, 0x6C},         {0x85, 0x6D},         {0x86, 0x6E},         {0x87, 0x76},
    {VK_NUMLOCK, 0x45},   {VK_LSHIFT, 0x2A},    {VK_RSHIFT, 0x36},    {VK_LCONTROL, 0x1D},
    {VK_RCONTROL, 0x1D},  {VK_LMENU, 0x38},     {VK_RMENU, 0x38},     {VK_OEM_1, 0x27},
    {VK_OEM_PLUS, 0x0D},  {VK_OEM_COMMA, 0x33}, {VK_OEM_MINUS, 0x0C}, {VK_OEM_PERIOD, 0x34},
    {VK_OEM_2, 0x35},     {VK_OEM_3, 0x29},     {VK_OEM_4, 0x1A},     {VK_OEM_5, 0x2B},
    {VK_OEM_6, 0x1B},     {VK_OEM_7, 0x28},     {VK_OEM_102, 0x56},
};

// Where the German layout puts keys elsewhere than the US one.
constexpr ScanCode kGermanScanCodes[] = {
    {'Y', 0x2C},        {'Z', 0x15},       {VK_OEM_1, 0x1A},      {VK_OEM_PLUS, 0x1B},
    {VK_OEM_MINUS, 0x35}, {VK_OEM_2, 0x2B}, {VK_OEM_3, 0x27},     {VK_OEM_4, 0x0C},
    {VK_OEM_5, 0x29},   {VK_OEM_6, 0x0D},
};

// The key that types a character, and the modifiers to hold with it. VkKeyScanW searches a table
// from the front, so the first entry wins if a character is listed twice.
struct CharacterKey
{
    char16_t character;
    uint8_t vk;
    uint8_t shiftState;
};

// Characters other than letters, digits and space.
constexpr CharacterKey kUsCharacters[] = {
    {u'!', '1', kShift},          {u'@', '2', kShift},           {u'#', '3', kShift},
    {u'$', '4', kShift},          {u'%', '5', kShift},           {u'^', '6', kShift},
    {u'&', '7', kShift},          {u'*', '8', kShift},           {u'(', '9', kShift},
    {u')', '0', kShift},          {u';', VK_OEM_1, 0},           {u':', VK_OEM_1, kShift},
    {u'=', VK_OEM_PLUS, 0},       {u'+', VK_OEM_PLUS, kShift},   {u',', VK_OEM_COMMA, 0},
    {u'<', VK_OEM_COMMA, kShift}, {u'-', VK_OEM_MINUS, 0},       {u'_', VK_OEM_MINUS, kShift},
    {u'.', VK_OEM_PERIOD, 0},     {u'>', VK_OEM_PERIOD, kShift}, {u'/', VK_OEM_2, 0},
    {u'?', VK_OEM_2, kShift},     {u'`', VK_OEM_3, 0},           {u'~', VK_OEM_3, kShift},
    {u'[', VK_OEM_4, 0},          {u'{', VK_OEM_4, kShift},      {u'\\', VK_OEM_5, 0},
    {u'|', VK_OEM_5, kShift},     {u']', VK_OEM_6, 0},           {u'}', VK_OEM_6, kShift},
    {u'\'', VK_OEM_7, 0},         {u'"', VK_OEM_7, kShift},
};

// Characters and scan codes are linked only by the virtual key: u-umlaut is on VK_OEM_1 here,
// which kGermanScanCodes puts at 0x1A, where the US layout has VK_OEM_4. A change to one table may
// need one in the other.
constexpr CharacterKey kGermanCharacters[] = {
    {u'!', '1', kShift},           {u'"', '2', kShift},           {u'\u00A7', '3', kShift},
    {u'$', '4', kShift},           {u'%', '5', kShift},           {u'&', '6', kShift},
    {u'/', '7', kShift},           {u'(', '8', kShift},           {u')', '9', kShift},
    {u'=', '0', kShift},           {u'\u00FC', VK_OEM_1, 0},      {u'\u00DC', VK_OEM_1, kShift},
    {u'+', VK_OEM_PLUS, 0},        {u'*', VK_OEM_PLUS, kShift},   {u',', VK_OEM_COMMA, 0},
    {u';', VK_OEM_COMMA, kShift},  {u'-', VK_OEM_MINUS, 0},       {u'_', VK_OEM_MINUS, kShift},
    {u'.', VK_OEM_PERIOD, 0},      {u':', VK_OEM_PERIOD, kShift}, {u'#', VK_OEM_2, 0},
    {u'\'', VK_OEM_2, kShift},     {u'\u00F6', VK_OEM_3, 0},      {u'\u00D6', VK_OEM_3, kShift},
    {u'\u00DF', VK_OEM_4, 0},      {u'?', VK_OEM_4, kShift},      {u'^', VK_OEM_5, 0},
    {u'\u00E4', VK_OEM_7, 0},      {u'\u00C4', VK_OEM_7, kShift}, {u'<', VK_OEM_102, 0},
    {u'>', VK_OEM_102, kShift},    {u'@', 'Q', kControlAlt},      {u'\u20AC', 'E', kControlAlt},
};

// One layout's lookup tables. The scan codes are indexed by virtual key, with 0 for a key that has
// none; the characters are only a view of a table, which must outlive the layout.
struct Layout
{
    std::array<uint8_t, 256> scanCodes{};
    std::span<const CharacterKey> characters;
};

Layout makeLayout(std::span<const ScanCode> overrides, std::span<const CharacterKey> characters)
{
    Layout layout{.characters = characters};
    for (const ScanCode& code : kUsScanCodes)
        layout.scanCodes[code.vk] = code.scan;
    // Laid over the US codes, so the order matters: in the German layout 'Y' first gets 0x15, then
    // 0x2C, while 'A', which has no override, keeps 0x1E.
    for (const ScanCode& code : overrides)
        layout.scanCodes[code.vk] = code.scan;
    return layout;
}

const Layout* layoutOf(HKL handle)
{
    // Built on first use and constant afterwards, so the pointers handed out stay good while the
    // program runs and are read without layoutsLock.
    static const Layout us = makeLayout({}, kUsCharacters);
    static const Layout german = makeLayout(kGermanScanCodes, kGermanCharacters);
    const auto id = reinterpret_cast<uintptr_t>(handle);
    if (id == kUsLayout)
        return &us;
    if (id == kGermanLayout)
        return &german;
    return nullptr;
}

// Guards the map from threadLayouts(). It is not recursive, so code that holds it must not call
// currentLayout, which takes it too.
std::mutex layoutsLock;

std::map<std::thread::id, HKL>& threadLayouts()
{
    static std::map<std::thread::id, HKL> layouts;
    return layouts;
}

HKL currentLayout()
{
    std::lock_guard guard(layoutsLock);
    const auto found = threadLayouts().find(std::this_thread::get_id());
    return found == threadLayouts().end() ? sim::usLayout() : found->second;
}

} // namespace

HKL WINAPI GetKeyboardLayout(DWORD idThread)
{
    // Only the calling thread can be asked about, by passing 0; a thread id, even the caller's
    // own, gets null.
    return idThread == 0 ? currentLayout() : nullptr;
}

UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType)
{
    const Layout* layout = layoutOf(currentLayout());
    // The range check keeps the index inside the 256 entries. An unlisted key also gives 0, so a
    // caller cannot tell a key without a code from a request that is not answered.
    if (uMapType != MAPVK_VK_TO_VSC || uCode > 0xFF || layout == nullptr)
        return 0;
    return layout->scanCodes[uCode];
}

SHORT WINAPI VkKeyScanW(WCHAR ch)
{
    const Layout* layout = layoutOf(currentLayout());
    if (layout == nullptr)
        return -1;
    // A letter's virtual key is its capital's code, so 'a' (0x61) gives 0x41 with shift state 0.
    // Letters need no table because both layouts give them the same virtual keys; 'Y' and 'Z'
    // differ in scan code only.
    if (ch >= u'a' && ch <= u'z')
        return SHORT(ch - u'a' + u'A');
    // The capital is its own virtual key, with Shift in the high byte: 'A' gives 0x0141.
    if ((ch >= u'A' && ch <= u'Z'))
        return SHORT(kShift << 8 | ch);
    if ((ch >= u'0' && ch <= u'9') || ch == u' ')
        return SHORT(ch);
    // The answer depends on the thread's layout: '@' gives 0x0132 in the US one, Shift with '2',
    // but 0x0651 in the German one, AltGr with 'Q'.
    for (const CharacterKey& key : layout->characters)
        if (key.character == ch)
            return SHORT(key.shiftState << 8 | key.vk);
    // Both bytes are then 0xFF, which no listed key gives. The euro sign under the US layout ends
    // here.
    return -1;
}

namespace sim {

HKL usLayout()
{
    return reinterpret_cast<HKL>(kUsLayout);
}

HKL germanLayout()
{
    return reinterpret_cast<HKL>(kGermanLayout);
}

void setThreadKeyboardLayout(HKL layout)
{
    std::lock_guard guard(layoutsLock);
    // Replaces this thread's earlier choice and leaves other threads alone. The handle is not
    // checked: GetKeyboardLayout returns an unknown one as it is, while MapVirtualKeyW answers 0
    // and VkKeyScanW -1.
    threadLayouts()[std::this_thread::get_id()] = layout;
}

} // namespace sim

namespace compat {

void resetKeyboardLayouts()
{
    std::lock_guard guard(layoutsLock);
    // A thread without an entry reads as US, so emptying the map resets every thread, whichever
    // one calls.
    threadLayouts().clear();
}

} // namespace compat
