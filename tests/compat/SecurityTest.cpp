/*
 * Compares the bytes, sizes and error codes of Windows security calls with values written out by
 * hand, so that a shifted field or a wrong length shows as a difference. The SIDs that wellKnown
 * fetches and the longer kUser feed the access list test, which works out its buffer size from
 * their lengths. tokenUser wraps the two-step token query, so one test can compare the reported
 * user before and after it is changed. The process user and the forced failures are simulator
 * state, set just before the calls they affect.
 */
#include <bcrypt.h>
#include <ntstatus.h>
#include <securitybaseapi.h>
#include <sim/Machine.h>
#include <sim/Security.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// SIDs, access control lists and descriptors over their documented layouts, the process
// token's user and the random generator.

namespace Vonari {
namespace {

// Revision 1, five sub-authorities, authority 5, then 21, 7, 8, 9 and 1002 (0x3EA) as
// little-endian DWORDs: 8 + 5 * 4 = 28 bytes.
const std::vector<uint8_t> kUser = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 7, 0,
                                    0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0xea, 3, 0, 0};

std::vector<uint8_t> wellKnown(WELL_KNOWN_SID_TYPE type)
{
    // The size goes in as the buffer's capacity and comes back as the length written, so the
    // vector starts at the largest SID size and is cut to fit.
    std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = DWORD(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

TEST(Security, WellKnownSidsAreTheNtAuthoritysAndTellTheSizeTheyNeed)
{
    EXPECT_EQ(wellKnown(WinLocalSystemSid),
              (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));
    EXPECT_EQ(wellKnown(WinLocalServiceSid),
              (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 5, 19, 0, 0, 0}));

    // Eight bytes hold a SID's fixed part but not its one sub-authority, so the call fails and
    // replaces the size with the 12 bytes it needs.
    uint8_t small[8] = {};
    DWORD size = sizeof small;
    EXPECT_FALSE(CreateWellKnownSid(WinLocalSystemSid, nullptr, small, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 12u);
    // With a size large enough for a SID of the greatest length, the type is left as the reason
    // for the refusal.
    size = SECURITY_MAX_SID_SIZE;
    EXPECT_FALSE(CreateWellKnownSid(WELL_KNOWN_SID_TYPE(1), nullptr, small, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Security, ASidIsValidWithRevisionOneAndAtMostFifteenSubAuthorities)
{
    // A valid SID takes 8 + 4 * subAuthorities bytes: 28 for five, 68 for fifteen. Sixteen
    // sub-authorities, or a revision other than 1, give length 0.
    const struct
    {
        uint8_t revision;
        uint8_t subAuthorities;
        DWORD length; // 0: not valid
    } cases[] = {{1, 0, 8}, {1, 5, 28}, {1, 15, 68}, {1, 16, 0}, {2, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.revision) << '/' << int(c.subAuthorities));
        uint8_t sid[80] = {c.revision, c.subAuthorities, 0, 0, 0, 0, 0, 5};
        EXPECT_EQ(IsValidSid(sid), c.length != 0 ? TRUE : FALSE);
        EXPECT_EQ(GetLengthSid(sid), c.length);
    }
    EXPECT_FALSE(IsValidSid(nullptr));
}

TEST(Security, AnAccessListIsLaidOutEntryAfterEntryAndRefusesWhatDoesNotFit)
{
    std::vector<uint8_t> system = wellKnown(WinLocalSystemSid);
    std::vector<uint8_t> user = kUser;
    // The last DWORD of ACCESS_ALLOWED_ACE is already the start of the SID, so it is subtracted: 8
    // + 2 * (12 - 4) + 12 + 28 = 64 bytes.
    const DWORD bytes = DWORD(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD))
                              + system.size() + user.size());
    // 64 / 4 + 1 gives 17 DWORDs. The seventeenth lies outside the size passed to InitializeAcl
    // and keeps its fill pattern as a guard.
    std::vector<DWORD> buffer(bytes / sizeof(DWORD) + 1, 0xCDCDCDCD);
    auto* acl = reinterpret_cast<ACL*>(buffer.data());
    ASSERT_TRUE(InitializeAcl(acl, bytes, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, system.data()));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, user.data()));
    // The two entries use up the 64 bytes exactly, so a third finds no room. The byte comparison
    // below also shows that the refused call changed neither the count nor the entries.
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, system.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALLOTTED_SPACE_EXCEEDED));

    // The header holds revision 2, the total size of 64 and a count of two entries.
    std::vector<uint8_t> expected = {2, 0, uint8_t(bytes), 0, 2, 0, 0, 0};
    // Appends one expected entry: type and flags 0, a 16-bit size, the mask lowest byte first,
    // then the SID. The sizes are 8 + 12 = 20 and 8 + 28 = 36, which with the header's 8 make 64.
    const auto entry = [&](uint32_t mask, const std::vector<uint8_t>& sid) {
        const uint16_t size = uint16_t(8 + sid.size());
        expected.insert(expected.end(), {0, 0, uint8_t(size), uint8_t(size >> 8)});
        for (int shift = 0; shift < 32; shift += 8)
            expected.push_back(uint8_t(mask >> shift));
        expected.insert(expected.end(), sid.begin(), sid.end());
    };
    entry(0x80000000, system);
    entry(0xC0000000, user);
    const auto* laid = reinterpret_cast<const uint8_t*>(buffer.data());
    EXPECT_EQ(std::vector<uint8_t>(laid, laid + bytes), expected);
    // Nothing is written past the list.
    EXPECT_EQ(buffer.back(), 0xCDCDCDCDu);

    // In order: shorter than the 8-byte header, not a multiple of four, an unsupported revision,
    // and a length that the header's 16-bit size field cannot hold.
    const struct
    {
        DWORD length;
        DWORD revision;
        DWORD error;
    } refused[] = {{4, ACL_REVISION, ERROR_INSUFFICIENT_BUFFER},
                   {10, ACL_REVISION, ERROR_INVALID_PARAMETER},
                   {16, 1, ERROR_INVALID_PARAMETER},
                   {0x10000, ACL_REVISION, ERROR_INVALID_PARAMETER}};
    for (const auto& r : refused) {
        EXPECT_FALSE(InitializeAcl(acl, r.length, r.revision));
        EXPECT_EQ(GetLastError(), r.error) << r.length << ' ' << r.revision;
    }
    // Starting the list again empties it, so there is room and the SID's revision of 2 is what
    // gets the entry refused.
    ASSERT_TRUE(InitializeAcl(acl, bytes, ACL_REVISION));
    uint8_t invalid[12] = {2, 1, 0, 0, 0, 0, 0, 5, 18};
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, invalid));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID));
}

TEST(Security, ADescriptorCarriesItsListWhenPresent)
{
    SECURITY_DESCRIPTOR descriptor;
    // The fill makes the later checks for zero and null meaningful, since those values must then
    // come from the initialisation.
    std::memset(&descriptor, 0xCD, sizeof descriptor);
    EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_REVISION));
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_EQ(descriptor.Revision, 1);
    EXPECT_EQ(descriptor.Control, 0);
    EXPECT_EQ(descriptor.Dacl, nullptr);

    ACL acl{};
    ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    EXPECT_EQ(descriptor.Control, SE_DACL_PRESENT);
    EXPECT_EQ(descriptor.Dacl, &acl);
    // With the present argument FALSE, the list pointer and the defaulted flag passed along are
    // ignored, and the earlier list is dropped.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, FALSE, &acl, TRUE));
    EXPECT_EQ(descriptor.Control, 0);
    EXPECT_EQ(descriptor.Dacl, nullptr);
}

// The SID GetTokenInformation reports for the process, or empty with the error.
std::vector<uint8_t> tokenUser(DWORD access = TOKEN_QUERY)
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
    DWORD needed = 0;
    // Asking with no buffer must fail. ERROR_INSUFFICIENT_BUFFER means the query is allowed and
    // needed holds the size; another error leaves the result empty.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    const DWORD error = GetLastError();
    std::vector<uint8_t> sid;
    if (error == ERROR_INSUFFICIENT_BUFFER) {
        // Whole 64-bit words keep the TOKEN_USER and its pointer aligned. A need of 44 bytes
        // becomes (44 + 7) / 8 = 6 words.
        std::vector<uint64_t> buffer((needed + 7) / 8);
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed));
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        const auto* bytes = static_cast<const uint8_t*>(user->User.Sid);
        EXPECT_EQ(needed, sizeof(TOKEN_USER) + GetLengthSid(user->User.Sid));
        // The SID pointer leads into the local buffer, so the bytes are copied out before that
        // goes.
        sid.assign(bytes, bytes + GetLengthSid(user->User.Sid));
    }
    EXPECT_TRUE(CloseHandle(token));
    return sid;
}

TEST(Security, TheProcessTokenTellsTheUserATestSet)
{
    EXPECT_EQ(tokenUser(), sim::processUser());
    EXPECT_TRUE(IsValidSid(sim::processUser().data()));
    sim::setProcessUser(kUser);
    EXPECT_EQ(tokenUser(), kUser);
    // A token opened without the right to query answers nothing.
    EXPECT_TRUE(tokenUser(0).empty());
    // The bytes announce five sub-authorities but end before the first one.
    EXPECT_THROW(sim::setProcessUser({1, 5, 0, 0, 0, 0, 0, 5}), std::invalid_argument);

    sim::failNext("OpenProcessToken", ERROR_ACCESS_DENIED);
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The list is empty only if tokenUser closed its token on each path, the refused query
    // included, and the failed opening left none.
    EXPECT_TRUE(sim::openHandles().empty());
}

TEST(Security, RandomBytesComeFromThePreferredGeneratorUnlessItFails)
{
    uint8_t first[32] = {};
    uint8_t second[32] = {};
    ASSERT_EQ(BCryptGenRandom(nullptr, first, sizeof first, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              STATUS_SUCCESS);
    ASSERT_EQ(BCryptGenRandom(nullptr, second, sizeof second, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              STATUS_SUCCESS);
    // Two draws of 32 bytes match by chance once in 2^256, so equal buffers mean the output
    // repeats or was not written.
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    // Without the flag the null algorithm handle is taken at its word and refused.
    EXPECT_EQ(BCryptGenRandom(nullptr, first, sizeof first, 0), STATUS_INVALID_HANDLE);

    sim::failNext("BCryptGenRandom", DWORD(STATUS_UNSUCCESSFUL));
    EXPECT_EQ(BCryptGenRandom(nullptr, first, sizeof first, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              STATUS_UNSUCCESSFUL);
}

} // namespace
} // namespace Vonari
