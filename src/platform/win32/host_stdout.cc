// Standard output's writes on Windows: a console gets UTF-16 through
// WriteConsoleW, whatever the output form; a file or a pipe gets bytes (DOS
// bytes by default: code page 437, CR LF, what Windows tools expect there).
#include "platform/host/host_stdout.h"

#include <algorithm>

#include "platform/host/error_text.h"
#include "platform/platform.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_text.h"
#include "shared/host_text.h"

namespace paksniff {
namespace {

// A console write of more characters at once can fail on old systems.
constexpr size_t kConsoleChunk = 8 * 1024;

DWORD writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!WriteFile(handle, bytes.data(), want, &done, nullptr)) return GetLastError();
    if (done == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(done);
  }
  return 0;
}

DWORD writeWide(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    DWORD want = static_cast<DWORD>(std::min(text.size(), kConsoleChunk));
    DWORD done = 0;
    if (!WriteConsoleW(console, text.data(), want, &done, nullptr)) return GetLastError();
    if (done == 0) return ERROR_WRITE_FAULT;
    text.remove_prefix(done);
  }
  return 0;
}

bool isOpenHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return isOpenHandle(handle) && GetConsoleMode(handle, &mode);
}

bool writeConsoleText(HANDLE console, std::string_view cp437) {
  return writeWide(console, wideFromCp437(cp437)) == 0;
}

// A console shows code page 437 text, whose upper half is letters; a file
// or a pipe also gets the C1 controls of UTF-8 shown.
std::string errorLine(std::string_view line, bool console, bool hostText) {
  std::string text = withVisibleControls(
      console && hostText ? utf8ToCp437(withVisibleControls(line, true), '?') : std::string(line), !console);
  text += "\r\n";
  return text;
}

namespace host_streams {

bool isDevice(HostStream stream) { return isConsoleHandle(handleOf(stream)); }

bool takesText(HostStream stream) { return isConsoleHandle(handleOf(stream)); }

// The same handle, one console (a process has one), one kernel object (a
// handle duplicated, as cmd's 2>&1 does), or one file by its volume and
// index.
bool sameStream(HostStream streamA, HostStream streamB) {
  HANDLE a = handleOf(streamA);
  HANDLE b = handleOf(streamB);
  if (!isOpenHandle(a) || !isOpenHandle(b)) return false;
  if (a == b) return true;
  if (isConsoleHandle(a) || isConsoleHandle(b)) return isConsoleHandle(a) && isConsoleHandle(b);
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  static const Compare compare = [] {
    HMODULE kernelBase = GetModuleHandleW(L"kernelbase.dll");
    FARPROC found = kernelBase ? GetProcAddress(kernelBase, "CompareObjectHandles") : nullptr;
    return reinterpret_cast<Compare>(reinterpret_cast<void*>(found));
  }();
  if (compare != nullptr && compare(a, b)) return true;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!GetFileInformationByHandle(a, &ia) || !GetFileInformationByHandle(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

int writeAll(HostStream stream, std::string_view bytes, Given given) {
  HANDLE handle = handleOf(stream);
  switch (given) {
    case Given::bytes:
      break;
    case Given::cp437Text:
      return static_cast<int>(writeWide(handle, wideFromCp437(bytes)));
    case Given::utf8Text:
      return static_cast<int>(writeWide(handle, wideFromUtf8(bytes)));
  }
  return static_cast<int>(writeBytes(handle, bytes));
}

// As Unix tools do in a pipeline, the run ends quietly when the reader of
// its pipe has gone.
void stopAfterFailedWrite(int error) {
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) runtimeStop(kExitBrokenPipe, "");
  runtimeStop(error, "WriteFile(standard output): " + systemMessage(static_cast<uint32_t>(error)));
}

}  // namespace host_streams
}  // namespace paksniff
