#pragma once

// The machine's one process table, as tests set it up and inspect it.
//
// What it models: this process (its id is the host's, its session currentSession(), its user the
// process token's, <sim/Security.h>) and simulated processes a test adds or a program starts
// (CreateProcessW, CreateProcessWithTokenW). A simulated process has an image path, a logon
// session and a user; it runs until TerminateProcess ends it, which signals its handles at
// once, so a wait on it returns as soon as the process is gone. Its memory is blocks that
// VirtualAllocEx reserves and that the machine's own stand-ins (the shell, <sim/Shell.h>) place
// there. Process ids of simulated processes count up from 4194304 (2^22, above every id the
// host gives), never reused.
//
// The host's running processes are in the table too, each from its first lookup by id: its
// image is the host's executable file (none when the host does not tell), its session this
// one's, its user this process's user when it runs as the same host user, else that host
// user's account (<winaccounts.h>). TerminateProcess kills it, refused as ERROR_ACCESS_DENIED
// when this process may not signal it (OpenProcess refuses PROCESS_TERMINATE then too); its
// handles are signalled once it has ended on the host. Its exit code is the one TerminateProcess
// gave, else the host's for a child of this process (128 plus the signal for one a signal
// ended), else 0.
//
// Can be made to fail (sim::failNext): OpenProcess, TerminateProcess, GetExitCodeProcess,
// ProcessIdToSessionId, QueryFullProcessImageNameW, CreateToolhelp32Snapshot, CreateProcessW,
// CreateProcessWithTokenW, DuplicateTokenEx, VirtualAllocEx and ReadProcessMemory.

#include <minwindef.h>
#include <winnt.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct NewProcess
{
    std::u16string imagePath; // as QueryFullProcessImageNameW answers it
    DWORD session = 1;
    std::vector<uint8_t> user; // a SID; empty: the process token's user
};
// Adds a running process; its id.
DWORD addProcess(const NewProcess& process);

struct ProcessState
{
    DWORD id;
    std::u16string imagePath;
    DWORD session;
    std::vector<uint8_t> user;
    std::optional<UINT> exitCode; // none while it runs
};
// Every simulated process, ended ones too, in the order of their ids.
std::vector<ProcessState> processes();

// A process started by CreateProcessW or CreateProcessWithTokenW.
struct ProcessStart
{
    DWORD id;
    std::u16string commandLine;
    bool withToken;
};
std::vector<ProcessStart> processStarts();

// This process's logon session; 1 after the reset.
void setCurrentSession(DWORD session);
DWORD currentSession();

// The `nth` ReadProcessMemory from now (1 is the next) copies at most `bytes` and fails with
// ERROR_PARTIAL_COPY when that is less than asked for.
void shortenRead(SIZE_T bytes, unsigned nth = 1);

// The blocks VirtualAllocEx reserved in the process and VirtualFreeEx has not released.
size_t reservedBlocks(DWORD process);

// No simulated process, no start recorded, no short read armed, session 1.
void resetProcesses();

} // namespace sim
