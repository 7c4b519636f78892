#pragma once

// Reading and changing how a display sits on the desktop through the display configuration:
// its arrangement and modes, mirroring, extending and detaching it, and saving and restoring
// the whole topology. Nothing is kept between calls; each queries the configuration afresh.

#include "windows/DisplayConfig.h"
#include "windows/DisplayPath.h"

#include <cstdint>
#include <map>
#include <utility>

namespace Vonari {

enum class DisplayArrangement
{
    NotOnDesktop = 0,
    Mirrored = 1,
    Separate = 2,
};

// The topology as it was: its active paths and all the modes they name.
struct SavedTopology
{
    DisplayPaths paths;
    DisplayModes modes;
    uint32_t pathCount = 0;
    uint32_t modeCount = 0;
    bool valid = false; // at least one active path was captured
};

// Clone groups keyed by source (adapter LUID, source id).
using CloneGroups = std::map<std::pair<uint64_t, uint32_t>, uint32_t>;

// How the display log words an arrangement: "mirrored", "a separate display", "not on the
// desktop".
const char* arrangementWord(DisplayArrangement arrangement);

// Mirrored when the display's source sits at (0,0) with another there too; Separate elsewhere.
DisplayArrangement displayArrangement(const DisplayPath& display);
bool readDesktopMode(const DisplayPath& display, int& width, int& height);
bool preferredMode(const DisplayPath& display, int& width, int& height);

// Numbers the clone groups of the active paths from 0 in path order, keyed by their sources;
// sources the query puts in one clone group keep one number.
CloneGroups cloneGroupsBySource(const DisplayPaths& paths);
// Applies the active paths in their clone groups, the special one in specialGroup, without
// modes, so that Windows picks modes and positions.
bool applyDisplayConfig(const DisplayPaths& paths, const CloneGroups& groups,
                        const DisplayPath* special, uint32_t specialGroup);
// True as well when the display's path is not there at all.
bool detachVirtualDisplay(const DisplayPath& display);
bool makeExtended(const DisplayPath& display);
// Into the clone group of the display at (0,0).
bool makeMirrored(const DisplayPath& display);
// The size of the display's desktop and of every clone sharing its place.
bool setDesktopMode(const DisplayPath& display, int width, int height, bool reportFailure);

bool captureTopology(SavedTopology& saved);
bool restoreTopology(const SavedTopology& saved);

} // namespace Vonari
