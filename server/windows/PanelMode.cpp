/*
 * Keeps one desktop mode as a short text record. Reading goes from the path through the file's
 * text to the parser, and saving first reads the record back to see whether a write is needed.
 * Failures come back as false, or end save without a word.
 */
#include "windows/PanelMode.h"

#include "windows/DataFiles.h"
#include "windows/TextFields.h"

#include <windows.h>

#include <fileapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace Vonari {

WideString panelModePath()
{
    return userDataFilePath(W("panel-mode.txt"));
}

bool parsePanelMode(std::string_view text, PanelMode& out)
{
    TextFields fields(text);
    // Parsed into a local, so out is untouched when the text is refused.
    PanelMode mode;
    if (!fields.readInt(mode.width) || !fields.readInt(mode.height) ||
        !fields.readInt(mode.scale) || mode.width <= 0 || mode.height <= 0)
        return false;
    std::string device;
    // The device is optional: three numbers alone make a valid record with an empty device.
    if (fields.readToken(device, kSmallFileBytes))
        mode.device = widenAscii(device);
    out = std::move(mode);
    return true;
}

bool readPanelMode(PanelMode& out)
{
    const WideString path = panelModePath();
    std::string text;
    if (path.empty() || !readSmallFile(path, text))
        return false;
    if (!parsePanelMode(text, out)) {
        DeleteFileW(path.c_str());
        return false;
    }
    return true;
}

void PanelMode::save() const
{
    if (width <= 0 || height <= 0)
        return;
    const WideString path = panelModePath();
    if (path.empty())
        return;
    PanelMode stored;
    // An unusable record is deleted by this read and then written afresh below.
    if (readPanelMode(stored) && stored.width == width && stored.height == height &&
        stored.scale == scale)
        return;
    std::array<char, 1200> record;
    // snprintf returns the length the whole record needs, not what it stored: for 1500 the write
    // below takes 1199 characters, leaving out the terminator.
    const int length = std::snprintf(record.data(), record.size(), "%d %d %d\n%s\n", width,
                                     height, scale, narrowToAscii(device).c_str());
    // A device path too long for the record is cut where the record ends.
    if (length > 0)
        writeSmallFile(path, std::string_view(record.data(),
                                              std::min(size_t(length), record.size() - 1)));
}

} // namespace Vonari
