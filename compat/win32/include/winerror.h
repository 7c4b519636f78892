#pragma once

// The system error codes the stand-ins return, with the values Windows gives them.

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#define ERROR_UNSUPPORTED_TYPE 1630L

// Results of COM-style calls (HRESULT); negative ones are failures.
#define S_OK ((HRESULT)0L)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
