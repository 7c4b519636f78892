#pragma once

#include <QByteArray>
#include <QString>

#include <windows.h>
#include <winreg.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Vonari::LoginItemRegistry {

// The login item's two values as the simulated machine's registry holds them: the Run value
// and the startup-apps approval record the system writes when the user turns the item off.

inline constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t kApprovalKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr char16_t kValueName[] = u"Brevane Link";

// Approval records: the first byte odd when the user turned the item off.
inline const QByteArray kTurnedOff("\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
inline const QByteArray kTurnedOn("\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);

inline LPCWSTR wide(const char16_t* text)
{
    return reinterpret_cast<LPCWSTR>(text);
}

inline void setValue(const char16_t* key, DWORD type, const void* bytes, DWORD size)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(key), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, wide(kValueName), 0, type, static_cast<const BYTE*>(bytes), size),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

inline void setRunValue(const QString& command)
{
    const std::u16string text = command.toStdU16String();
    setValue(kRunKey, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(char16_t)));
}

inline void setApproval(const QByteArray& bytes)
{
    setValue(kApprovalKey, REG_BINARY, bytes.constData(), DWORD(bytes.size()));
}

// Takes the Run value away, as a user or another program may while the tray runs.
inline void deleteRunValue()
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(kRunKey), 0, KEY_ALL_ACCESS, &opened),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(opened, wide(kValueName)), ERROR_SUCCESS);
    RegCloseKey(opened);
}

// The Run value; nothing when there is none.
inline std::optional<QString> runValue()
{
    char16_t text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(kRunKey), wide(kValueName), RRF_RT_REG_SZ, nullptr,
                     text, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromUtf16(text);
}

inline std::optional<QByteArray> approval()
{
    char bytes[64] = {};
    DWORD size = sizeof bytes;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(kApprovalKey), wide(kValueName), RRF_RT_REG_BINARY,
                     nullptr, bytes, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return QByteArray(bytes, size);
}

} // namespace Vonari::LoginItemRegistry
