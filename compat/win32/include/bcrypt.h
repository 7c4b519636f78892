#pragma once

// The cryptography API's random generator, as far as the programs use it.

#include "ntdef.h"
#include "winnt.h"

typedef PVOID BCRYPT_ALG_HANDLE;

// With this flag the algorithm handle is null and the system's preferred generator is used.
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002

// Fills the buffer with random bytes from the host's generator.
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, UCHAR* buffer, ULONG bufferLength,
                                ULONG flags);
