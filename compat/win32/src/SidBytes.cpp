/*
 * Measures, builds and cuts out SIDs held as plain bytes. The length follows from the header
 * alone, so sidIn first makes sure that a header is there, then has sidLength judge it, and last
 * compares the result with the bytes at hand.
 */
#include "SidBytes.h"

namespace compat {
namespace {

constexpr uint8_t kRevision = 1;
constexpr uint8_t kMaxSubAuthorities = 15;
constexpr DWORD kHeaderBytes = 8;
constexpr uint8_t kNtAuthority = 5;

} // namespace

std::optional<DWORD> sidLength(const void* sid)
{
    if (sid == nullptr)
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(sid);
    if (bytes[0] != kRevision || bytes[1] > kMaxSubAuthorities)
        return std::nullopt;
    // Two sub-authorities give 8 + 4 * 2 = 16 bytes.
    return kHeaderBytes + 4 * DWORD(bytes[1]);
}

std::vector<uint8_t> ntAuthoritySid(DWORD rid)
{
    // The authority is six bytes with the highest first, the rid four with the lowest first: rid
    // 18 ends in 18, 0, 0, 0.
    return {kRevision,          1,
            0,                  0,
            0,                  0,
            0,                  kNtAuthority,
            uint8_t(rid),       uint8_t(rid >> 8),
            uint8_t(rid >> 16), uint8_t(rid >> 24)};
}

std::optional<std::span<const uint8_t>> sidIn(std::span<const uint8_t> bytes)
{
    // sidLength reads the first two bytes without knowing how many there are.
    if (bytes.size() < kHeaderBytes)
        return std::nullopt;
    const std::optional<DWORD> length = sidLength(bytes.data());
    if (!length || *length > bytes.size())
        return std::nullopt;
    return bytes.first(*length);
}

} // namespace compat
