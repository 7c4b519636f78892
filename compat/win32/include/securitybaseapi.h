#pragma once

// Security identifiers, access control lists, security descriptors and the process token's
// user, over their documented binary layouts (<sim/Security.h> says what the machine models).
// Windows declares the records in winnt.h and OpenProcessToken in processthreadsapi.h.

#include "minwinbase.h"
#include "winbase.h"
#include "winnt.h"

typedef DWORD ACCESS_MASK;
typedef WORD SECURITY_DESCRIPTOR_CONTROL;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
// A SID of the most sub-authorities: 8 bytes of header and 4 a sub-authority.
#define SECURITY_MAX_SID_SIZE 68

typedef struct _SID_IDENTIFIER_AUTHORITY
{
    BYTE Value[6]; // big-endian
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID
{
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1]; // SubAuthorityCount of them
} SID;

typedef enum WELL_KNOWN_SID_TYPE {
    WinLocalSystemSid = 22,
    WinLocalServiceSid = 23,
} WELL_KNOWN_SID_TYPE;

#define ACL_REVISION 2
#define ACL_REVISION_DS 4

// The header of an access control list; AclSize bytes in all, its AceCount entries after it.
typedef struct _ACL
{
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;

#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1

typedef struct _ACE_HEADER
{
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize; // header, mask and SID
} ACE_HEADER;

// The SID begins at SidStart and runs on past the record's end.
typedef struct _ACCESS_ALLOWED_ACE
{
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
} ACCESS_ALLOWED_ACE;

#define SECURITY_DESCRIPTOR_REVISION 1
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_SELF_RELATIVE 0x8000

// The absolute form: the parts are pointers to records of the caller's.
typedef struct _SECURITY_DESCRIPTOR
{
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
} SECURITY_DESCRIPTOR;
typedef PVOID PSECURITY_DESCRIPTOR;

#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))

static_assert(sizeof(SID) == 12 && sizeof(ACL) == 8 && sizeof(ACE_HEADER) == 4
              && sizeof(ACCESS_ALLOWED_ACE) == 12 && sizeof(SECURITY_DESCRIPTOR) == 40
              && sizeof(SECURITY_ATTRIBUTES) == 24);

#define TOKEN_QUERY 0x0008

typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
} TOKEN_INFORMATION_CLASS;

typedef struct _SID_AND_ATTRIBUTES
{
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES;

// The SID the record points to follows it in the caller's buffer.
typedef struct _TOKEN_USER
{
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

// Revision 1 and at most 15 sub-authorities.
BOOL WINAPI IsValidSid(PSID sid);
// Of a valid SID; 0 otherwise.
DWORD WINAPI GetLengthSid(PSID sid);
// With too small a buffer: ERROR_INSUFFICIENT_BUFFER and the size needed in *sidSize.
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid,
                               DWORD* sidSize);

// An empty list of aclLength bytes (a multiple of 4, at least the header, at most 65535).
BOOL WINAPI InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision);
// Appends an entry; ERROR_ALLOTTED_SPACE_EXCEEDED when it does not fit.
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid);

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
// Present with no list: open to everybody; not present: the default list.
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent,
                                      PACL dacl, BOOL daclDefaulted);

// A primary token of this process (its pseudo handle or a handle to it) or of a simulated
// process (a handle with PROCESS_QUERY_LIMITED_INFORMATION); closed with CloseHandle.
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// TokenUser only. With too small a buffer: ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                LPVOID information, DWORD informationLength,
                                DWORD* returnLength);

#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_ALL_ACCESS 0x000F01FF

typedef enum _SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation,
} SECURITY_IMPERSONATION_LEVEL;

typedef enum _TOKEN_TYPE {
    TokenPrimary = 1,
    TokenImpersonation,
} TOKEN_TYPE;

// A new token of the same user (the source needs TOKEN_DUPLICATE); closed with CloseHandle.
BOOL WINAPI DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess,
                             LPSECURITY_ATTRIBUTES tokenAttributes,
                             SECURITY_IMPERSONATION_LEVEL impersonationLevel,
                             TOKEN_TYPE tokenType, HANDLE* newToken);
