#pragma once
// What Qt needs beside Kalvo.dll before it can start, looked for before it starts. Without the windows
// platform plugin (plugins\platforms\qwindows.dll beside Kalvo.dll) Qt cannot make its application:
// it reports that in English and ends the whole host process. The module finds the gap first, says in
// a box of its own what is missing and where it looked, and opens no screen; the host goes on.
// The Qt libraries Kalvo.dll imports (Qt5Core.dll and the others) are a different matter: without one
// of them the system does not load Kalvo.dll at all, so no code of the module runs, and the host's
// LoadLibrary fails as for any library it cannot load.
#include <cstdint>
#include <string>

namespace kalvo {

// The folder of the module's own library file (Kalvo.dll), with Windows' separators; empty off Windows.
std::wstring ModuleFolderPath();

// Empty when Qt can start from the module's folder; otherwise the text of the box: what is missing,
// where it was looked for, what to do. Always empty off Windows.
std::string MissingQtParts();

// True when Qt can start; otherwise shows MissingQtParts() in an error box over `ownerWindow` (the
// system's own box: Qt cannot show one) and returns false.
bool EnsureQtCanStart(std::uintptr_t ownerWindow);

} // namespace kalvo
