#include "program/MachineIdentity.h"

#include "base/WideText.h"

#include <QHostInfo>

#include <windows.h>
#include <winerror.h>
#include <winreg.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace Vonari {

namespace {

// Normalised keys of what firmware vendors leave in fields they did not fill. The empty key is
// a value of blanks or punctuation alone.
constexpr std::string_view kPlaceholderKeys[] = {
    "", "systemproductname", "systemmanufacturer", "systemversion", "systemfamily", "systemsku",
    "systemname", "productname", "tobefilledbyoem", "filledbyoem", "defaultstring", "default",
    "standard", "none", "na", "notapplicable", "notspecified", "unknown", "invalid", "empty", "oem",
    "allseries", "type1productconfigid", "chassismanufacture", "chassisversion",
};

// Normalised keys of the words that end company names.
constexpr std::string_view kCompanySuffixes[] = {
    "inc", "incorporated", "ltd", "limited", "co", "corp", "corporation", "company",
    "computer", "computers", "gmbh", "llc", "plc", "sa", "ag", "bv", "nv", "oy", "ab", "pte",
    "srl", "spa", "kg",
};

constexpr char kFirmwareKey[] = "HARDWARE\\DESCRIPTION\\System\\BIOS";
// The values that name the product, in the order they are tried.
constexpr std::array<const char*, 3> kProductValues = {"SystemProductName", "SystemVersion",
                                                       "SystemFamily"};
// The values that name the maker, tried when no product name says anything.
constexpr std::array<const char*, 2> kMakerValues = {"SystemManufacturer",
                                                     "BaseBoardManufacturer"};
// 256 UTF-16 units with the terminating null; a longer value counts as missing.
constexpr DWORD kValueBufferBytes = 512;
// A model name has a word of at least this many letters; shorter ones are type codes.
constexpr qsizetype kMinimumNameWord = 3;

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

bool hasKey(std::span<const std::string_view> keys, const QString& text)
{
    const QByteArray key = normalizedKey(text);
    return std::ranges::find(keys, std::string_view(key.constData(), size_t(key.size())))
        != std::end(keys);
}

// A string value of the firmware description, trimmed; empty when it cannot be read.
QString firmwareValue(const char* name)
{
    std::array<WideChar, kValueBufferBytes / sizeof(WideChar)> buffer{};
    DWORD size = kValueBufferBytes;
    const WideString key = toWideString(QLatin1StringView(kFirmwareKey));
    const WideString value = toWideString(QLatin1StringView(name));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                     buffer.data(), &size)
        != ERROR_SUCCESS)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data())).trimmed();
}

bool namesAProduct(const QString& text)
{
    if (isPlaceholderWord(text))
        return false;
    const QStringList words = splitWords(text);
    return std::ranges::any_of(words, [](const QString& word) {
        return word.size() >= kMinimumNameWord
            && std::ranges::all_of(word, [](QChar c) { return isAsciiLetter(c.unicode()); });
    });
}

} // namespace

QByteArray normalizedKey(const QString& text)
{
    QByteArray key;
    for (const char byte : text.toUtf8()) {
        if (isAsciiLetterOrDigit(char16_t(static_cast<unsigned char>(byte))))
            key.append(byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : byte);
    }
    return key;
}

bool isPlaceholderWord(const QString& text)
{
    return hasKey(kPlaceholderKeys, text);
}

QStringList splitWords(const QString& text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (isAsciiLetterOrDigit(c.unicode())) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QString composeModelName(const QString& maker)
{
    if (isPlaceholderWord(maker))
        return {};
    QStringList words = maker.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    while (!words.isEmpty() && hasKey(kCompanySuffixes, words.last()))
        words.removeLast();
    QString name = words.join(QLatin1Char(' '));
    while (name.endsWith(QLatin1Char(',')) || name.endsWith(QLatin1Char('.'))
           || name.endsWith(QLatin1Char(';')))
        name.chop(1);
    return name;
}

QString readMachineIdentity()
{
    for (const char* value : kProductValues) {
        const QString product = firmwareValue(value);
        if (namesAProduct(product))
            return product;
    }
    for (const char* value : kMakerValues) {
        const QString name = composeModelName(firmwareValue(value));
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("PC");
}

QString machineIdentity()
{
    static const QString identity = readMachineIdentity();
    return identity;
}

QString readableHostName(QString hostName)
{
    const QLatin1StringView localDomain(".local");
    if (hostName.endsWith(localDomain))
        hostName.chop(localDomain.size());
    return hostName.replace(QLatin1Char('-'), QLatin1Char(' '));
}

QString networkName()
{
    return readableHostName(QHostInfo::localHostName());
}

} // namespace Vonari
