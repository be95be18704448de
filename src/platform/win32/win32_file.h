// Opening a listed file of a Win32Tree for reading.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace paksniff {

// Opens `path` (a full wide path) read-only, sharing it with every other
// opener, and only when it is a file on a disk: a directory, a device or a
// pipe fails the open. `dosPath` names the file in run-time stops.
std::unique_ptr<File> openWin32File(const std::wstring& path, std::string dosPath);

}  // namespace paksniff
