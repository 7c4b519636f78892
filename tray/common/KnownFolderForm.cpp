/*
 * Converts paths between their plain form and the one that starts with a known folder's
 * identifier. The two directions differ in reach: fromKnownFolderForm accepts any identifier the
 * system can resolve, while toKnownFolderForm picks only from the fixed list. Both hand back their
 * input when they cannot convert it.
 */
#include "common/KnownFolderForm.h"

#include "base/WideText.h"

#include <windows.h>

#include <combaseapi.h>
#include <shlobj.h>

namespace Vonari {
namespace {

// In the order they are tried.
const GUID* const kKnownFolders[] = {
    &FOLDERID_SystemX86,         &FOLDERID_System,
    &FOLDERID_Windows,           &FOLDERID_ProgramFilesX86,
    &FOLDERID_ProgramFilesX64,   &FOLDERID_ProgramFiles,
    &FOLDERID_ProgramFilesCommonX86, &FOLDERID_ProgramFilesCommonX64,
};

// The folder's path; empty when the system has none.
QString knownFolderPath(const GUID& id)
{
    PWSTR path = nullptr;
    QString answer;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr)
        answer = QString::fromUtf16(reinterpret_cast<const char16_t*>(path));
    // The buffer is the caller's to free even when the call failed; freeing null does nothing.
    CoTaskMemFree(path);
    return answer;
}

QString identifierText(const GUID& id)
{
    LPOLESTR text = nullptr;
    QString answer;
    if (SUCCEEDED(StringFromCLSID(id, &text)) && text != nullptr)
        answer = QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
    CoTaskMemFree(text);
    return answer;
}

} // namespace

QString fromKnownFolderForm(const QString& text)
{
    const qsizetype close = text.indexOf(u'}');
    if (!text.startsWith(u'{') || close < 0)
        return text;
    const WideString identifier = toWideString(text.left(close + 1));
    CLSID id{};
    if (FAILED(CLSIDFromString(identifier.c_str(), &id)))
        return text;
    const QString folder = knownFolderPath(id);
    // The rest of the text starts right after the brace and brings its own backslash, so none is
    // added.
    return folder.isEmpty() ? text : folder + text.mid(close + 1);
}

QString toKnownFolderForm(const QString& nativePath)
{
    const GUID* best = nullptr;
    qsizetype bestLength = 0;
    for (const GUID* id : kKnownFolders) {
        const QString folder = knownFolderPath(*id);
        // The added backslash keeps C:\Windows from claiming C:\WindowsApps\a.exe. For
        // C:\Windows\System32\a.exe both C:\Windows (10 units) and C:\Windows\System32 (19) match,
        // and the longer wins.
        if (!folder.isEmpty() && folder.size() > bestLength
            && nativePath.startsWith(folder + u'\\', Qt::CaseInsensitive)) {
            best = id;
            bestLength = folder.size();
        }
    }
    if (best == nullptr)
        return nativePath;
    return identifierText(*best) + nativePath.mid(bestLength);
}

} // namespace Vonari
