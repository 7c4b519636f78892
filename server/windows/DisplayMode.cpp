/*
 * Copies a request into a mode field by field, without range checks, and serves a fixed table
 * holding three sizes, each in both orientations.
 */
#include "windows/DisplayMode.h"

#include <iterator>

namespace Vonari {
namespace {

constexpr DisplayMode kAdvertised[] = {
    {1584, 1184, false}, {1184, 1584, false}, {792, 592, false},
    {592, 792, false},   {1600, 1200, false}, {1200, 1600, false},
};

} // namespace

DisplayMode requestedMode(const DisplayRequest& request)
{
    return {request.width, request.height, request.hidpi};
}

std::vector<DisplayMode> displayModeList()
{
    return {std::begin(kAdvertised), std::end(kAdvertised)};
}

} // namespace Vonari
