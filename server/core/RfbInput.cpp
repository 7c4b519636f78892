#include "core/RfbInput.h"

#include "core/SysInput.h"

#include <cstdio>
#include <utility>

namespace Vonari {

RfbInput::RfbInput() = default;

RfbInput::RfbInput(std::unique_ptr<SysInput> injector) : input(std::move(injector)) {}

RfbInput::~RfbInput() = default;

void RfbInput::key(uint32_t keysym, bool down)
{
    if (input)
        input->key(keysym, down);
}

void RfbInput::pointer(uint16_t x, uint16_t y, uint8_t /*mask*/)
{
    if (input)
        input->mouseMove(x, y);
}

void RfbInput::setScale(double scale)
{
    if (!input) {
        std::fputs("cannot find input simulator\n", stderr);
        return;
    }
    input->setSimScale(scale);
}

void RfbInput::setDesktopSize(int32_t width, int32_t height)
{
    desktopWidth = width;
    desktopHeight = height;
}

void RfbInput::setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (input)
        input->setMapping(left, top, right, bottom);
}

} // namespace Vonari
