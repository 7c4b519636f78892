#pragma once

// Device I/O control on a handle to a driver's device interface.

#include "fileapi.h"
#include "minwinbase.h"
#include "winnt.h"

// Without an overlapped record the call waits for the driver to complete the request. With
// one, a request the driver keeps returns FALSE with ERROR_IO_PENDING; its reply is copied and
// the record's event set as it completes. Buffered as on Windows: one system buffer of the
// larger size holds the input and takes the output. Success and warning statuses copy the
// bytes the driver reports back; a failure returns FALSE with the status's Win32 error (a
// warning also returns FALSE, with its reply copied). A handle whose device is gone fails with
// ERROR_INVALID_FUNCTION.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                            DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped);

// The end of an overlapped request: ERROR_IO_INCOMPLETE while it runs and `wait` is FALSE,
// else (after waiting on the record's event) its bytes, and FALSE with the Win32 error of a
// failed status.
BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                LPDWORD numberOfBytesTransferred, BOOL wait);
// Cancels the handle's requests (only the one of that record, when given) that wait in a
// driver's queue: they complete with ERROR_OPERATION_ABORTED. ERROR_NOT_FOUND when none waits.
BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
