#pragma once

// The PC's own desktop mode, kept in "panel-mode.txt" so that a later run that never sees the
// PC's own screen still knows it: "width height scale" on the first line, the monitor's device
// path (ASCII) on the second.

#include "base/WideString.h"

#include <string_view>

namespace Vonari {

struct PanelMode
{
    int width = 0;
    int height = 0;
    int scale = 0; // percent
    WideString device; // the monitor's device path; may be empty

    // Writes the record unless the file holds the same width, height and scale already (the
    // device alone does not count); nothing without a size or a folder.
    void save() const;
};

// Empty when LOCALAPPDATA is not set.
WideString panelModePath();
// The record in the text; false when it has no three numbers or no size above 0.
bool parsePanelMode(std::string_view text, PanelMode& out);
// False when there is no record; an unusable file is deleted.
bool readPanelMode(PanelMode& out);

} // namespace Vonari
