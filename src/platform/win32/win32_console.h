// The Windows console as the host's other parts meet it: whether a handle
// is one, text written to it, and what Ctrl+C does to the progress line.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/host/host_stream.h"

namespace paksniff {

// Whether a handle is a console (of standard output or standard error).
bool isConsoleHandle(HANDLE handle);

// Writes `text` (code page 437) to a console as UTF-16; false on failure.
bool writeConsoleText(HANDLE console, std::string_view cp437);

// What Ctrl+C (Ctrl+Break, the console closed) does first while a progress
// line is shown: erases it, then lets the run end as it would have (FALSE).
// Registered when a line is first drawn.
BOOL WINAPI eraseProgressOnBreak(DWORD event);

// A HostStream as the handle it holds, and back.
inline HANDLE handleOf(HostStream stream) { return reinterpret_cast<HANDLE>(stream); }
inline HostStream streamOf(HANDLE handle) { return reinterpret_cast<HostStream>(handle); }

}  // namespace paksniff
