#pragma once

#include "base/LogSink.h"

#include <string_view>

namespace Vonari {

// One line each, formatted once and written whole with its newline added, so that lines from
// different threads never interleave; a standard output line is flushed at once, since the
// tray reads it through a pipe as it comes.
void logOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line given whole, which may hold any bytes, even a null.
void logLine(LogStream stream, std::string_view line);
// The same for a report that must never wait, written as the process fails: the line is left
// out while another line is on its way to the stream, which may be blocked, or to the sink, which
// may be the failing code itself. Answers whether the line went out.
bool logLineWithoutWaiting(LogStream stream, std::string_view line);
// An empty line on standard output, which sets a block of lines apart.
void logBlankLine();

// From now on lines go to the sink (the standard streams for null), which must outlive its
// time as the sink. Answers the sink it replaces.
LogSink* setLogSink(LogSink* sink);

} // namespace Vonari
