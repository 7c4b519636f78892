/*
 * Checks the basic types and macros the Windows headers provide: the mapping of system errors to
 * HRESULTs, the success tests, GUID comparison and the layout of LARGE_INTEGER.
 */
#include <guiddef.h>
#include <ntdef.h>
#include <ntstatus.h>
#include <windows.h>
#include <winerror.h>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

DEFINE_GUID(kSample, 0x4d36e968, 0xe325, 0x11ce, 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18);

TEST(Types, SystemErrorsBecomeTheHresultsWindowsDocuments)
{
    struct Case
    {
        DWORD error;
        HRESULT result;
    };
    // A nonzero error goes into the low word under 0x8007, so error 8 becomes 0x80070008; success
    // stays 0.
    const Case cases[] = {
        {ERROR_SUCCESS, S_OK},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {ERROR_INVALID_PARAMETER, E_INVALIDARG},
        {ERROR_NOT_ENOUGH_MEMORY, HRESULT(0x80070008)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(HRESULT_FROM_WIN32(c.error), c.result);
        EXPECT_EQ(SUCCEEDED(HRESULT_FROM_WIN32(c.error)), c.error == ERROR_SUCCESS);
    }
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(NT_SUCCESS(STATUS_SUCCESS));
    EXPECT_FALSE(NT_SUCCESS(STATUS_INVALID_PARAMETER));
}

TEST(Types, GuidsCompareByValueAndLargeIntegersSplitLowFirst)
{
    GUID copy = kSample;
    EXPECT_TRUE(copy == kSample);
    EXPECT_TRUE(IsEqualGUID(copy, kSample));
    // Changes only the last byte, 0x18 to 0x19, so a comparison that stops early would miss it.
    copy.Data4[7] ^= 1;
    EXPECT_TRUE(copy != kSample);

    LARGE_INTEGER value;
    // As 64 bits, -2 is 0xFFFFFFFFFFFFFFFE: the low half is unsigned, the high half signed and all
    // ones.
    value.QuadPart = -2;
    EXPECT_EQ(value.LowPart, 0xFFFFFFFEu);
    EXPECT_EQ(value.HighPart, -1);
    EXPECT_EQ(value.u.LowPart, value.LowPart);
}

} // namespace
} // namespace Vonari
