#pragma once

// The shell's known folders and the Windows folder, as tests set them. After resetKnownFolders
// the machine is a 64-bit Windows installed in C:\Windows: System C:\Windows\System32,
// SystemX86 C:\Windows\SysWOW64, ProgramFiles and ProgramFilesX64 C:\Program Files,
// ProgramFilesX86 C:\Program Files (x86), ProgramFilesCommonX64 C:\Program Files\Common Files,
// ProgramFilesCommonX86 C:\Program Files (x86)\Common Files.

#include <guiddef.h>

#include <string>

namespace sim {

// The folder's path from now on; empty: the machine has no such folder.
void setKnownFolder(REFGUID id, std::u16string path);
// GetWindowsDirectoryW's answer; also FOLDERID_Windows's path.
void setWindowsFolder(std::u16string path);

void resetKnownFolders();

} // namespace sim
