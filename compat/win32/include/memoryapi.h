#pragma once

// Memory in another process of the machine (part of <memoryapi.h>): what a simulated process
// holds. See <sim/Processes.h>.

#include "basetsd.h"
#include "winnt.h"

typedef const void* LPCVOID;

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_RELEASE 0x00008000
#define PAGE_READWRITE 0x04

// A new block, reserved and committed together (MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, at an
// address of the process's choosing), zeroed; PROCESS_VM_OPERATION.
LPVOID WINAPI VirtualAllocEx(HANDLE process, LPVOID address, SIZE_T size, DWORD allocationType,
                             DWORD protect);
// MEM_RELEASE of a whole block VirtualAllocEx gave, with size 0; PROCESS_VM_OPERATION.
BOOL WINAPI VirtualFreeEx(HANDLE process, LPVOID address, SIZE_T size, DWORD freeType);
// Reads within one block of the process (PROCESS_VM_READ). A read that runs past the block, or
// one the machine was told to cut short, copies what it can and fails with ERROR_PARTIAL_COPY.
BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size,
                              SIZE_T* bytesRead);
