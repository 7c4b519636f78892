#pragma once

// The console a process may write to, for GetConsoleWindow, AttachConsole and the reopen of
// "CONOUT$" (<wchar.h>). After resetConsole there is none: neither the process nor its parent
// has one.

#include <string>

namespace sim {

enum class ConsoleHolder {
    Process, // the process is attached to it from the start
    Parent,  // the process that started this one has it; AttachConsole reaches it
};

// What the console shows goes to the file at `outputFile` (a host path).
void giveConsole(ConsoleHolder holder, std::string outputFile);

void resetConsole();

} // namespace sim
