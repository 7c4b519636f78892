// The user's system colours that GetSysColor reads.

#include <sim/SysColors.h>
#include <winuser.h>

#include <atomic>
#include <stdexcept>

namespace {

constexpr DWORD kWhite = 0x00FFFFFF;
constexpr DWORD kBlack = 0x00000000;

std::atomic<DWORD> windowColour{kWhite};
std::atomic<DWORD> windowTextColour{kBlack};

std::atomic<DWORD>* colourOf(int element)
{
    switch (element) {
    case COLOR_WINDOW:
        return &windowColour;
    case COLOR_WINDOWTEXT:
        return &windowTextColour;
    default:
        return nullptr;
    }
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
    windowColour.store(kWhite);
    windowTextColour.store(kBlack);
}

} // namespace sim
