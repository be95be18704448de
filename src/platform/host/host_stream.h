// A stream of the host as the classes of platform/host/ hold it: a file
// descriptor on POSIX, a HANDLE on Windows, either in an integer of a
// pointer's width.
#pragma once

#include <cstdint>

namespace paksniff {

using HostStream = std::intptr_t;

// No stream: -1 on both hosts (no descriptor; INVALID_HANDLE_VALUE).
inline constexpr HostStream kNoHostStream = -1;

}  // namespace paksniff
