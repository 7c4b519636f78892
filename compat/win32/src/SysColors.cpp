// The user's system colours that GetSysColor reads.

#include <sim/SysColors.h>
#include <winuser.h>

#include <atomic>
#include <iterator>
#include <stdexcept>

namespace {

// The modelled elements with their colours on a fresh Windows, as 0x00BBGGRR.
struct Element
{
    int index;
    DWORD fresh;
};

constexpr Element kElements[] = {
    {COLOR_WINDOW, 0x00FFFFFF},
    {COLOR_WINDOWTEXT, 0x00000000},
    {COLOR_HIGHLIGHT, 0x00D77800},
    {COLOR_HIGHLIGHTTEXT, 0x00FFFFFF},
    {COLOR_BTNFACE, 0x00F0F0F0},
    {COLOR_GRAYTEXT, 0x006D6D6D},
};

// The colours in force, in the order of kElements; fresh until a test sets them.
std::atomic<DWORD>* colours()
{
    static std::atomic<DWORD> values[std::size(kElements)];
    static const bool filled = [] {
        for (std::size_t i = 0; i < std::size(kElements); ++i)
            values[i].store(kElements[i].fresh);
        return true;
    }();
    (void)filled;
    return values;
}

std::atomic<DWORD>* colourOf(int element)
{
    for (std::size_t i = 0; i < std::size(kElements); ++i) {
        if (kElements[i].index == element)
            return &colours()[i];
    }
    return nullptr;
}

} // namespace

DWORD WINAPI GetSysColor(int index)
{
    const std::atomic<DWORD>* colour = colourOf(index);
    return colour != nullptr ? colour->load() : 0;
}

namespace sim {

void setSysColor(int element, DWORD colour)
{
    std::atomic<DWORD>* stored = colourOf(element);
    if (stored == nullptr)
        throw std::invalid_argument("a system colour the machine does not model");
    stored->store(colour);
}

void resetSysColors()
{
    for (std::size_t i = 0; i < std::size(kElements); ++i)
        colours()[i].store(kElements[i].fresh);
}

} // namespace sim
