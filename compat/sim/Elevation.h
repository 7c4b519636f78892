#pragma once

// Programs the shell starts (ShellExecuteExW), as tests steer them.
//
// What it models: the verbs "open" and "runas" (or none) on a program file, which starts as a
// host process of the process table (<sim/Processes.h>), a child of this one, with the
// parameters split into arguments as the shell splits a command line (blanks part them, double
// quotes group them, a backslash before a double quote makes it text, and an even run of
// backslashes before a double quote halves). "runas" asks for elevation, which the user grants
// unless a test has the next prompt refused; the program runs as this process's user either way.
//
// Can be made to fail (sim::failNext): ShellExecuteExW.

namespace sim {

// The next elevation prompt is refused: ShellExecuteExW fails with ERROR_CANCELLED.
void refuseNextElevation();

// Prompts are granted again.
void resetElevation();

} // namespace sim
