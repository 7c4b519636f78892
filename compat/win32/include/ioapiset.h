#pragma once

// Device I/O control on a handle to a driver's device interface.

#include "fileapi.h"
#include "minwinbase.h"
#include "winnt.h"

// Synchronous only (no overlapped record). Buffered as on Windows: one system buffer of the
// larger size holds the input and takes the output. Success and warning statuses copy the
// bytes the driver reports back; a failure returns FALSE with the status's Win32 error (a
// warning also returns FALSE, with its reply copied). The call waits for the driver to
// complete the request. A handle whose device is gone fails with ERROR_INVALID_FUNCTION.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                            DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped);
