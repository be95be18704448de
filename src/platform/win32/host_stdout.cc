#include "platform/win32/host_stdout.h"

#include "platform/host/error_text.h"
#include "shared/host_text.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"

namespace paksniff {
namespace {

// Small enough that a pipe closed early stops the run soon after.
constexpr size_t kBufferBytes = 16 * 1024;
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

// The length of `utf8` without a sequence its end cuts short.
size_t wholeCharacters(std::string_view utf8) {
  size_t end = utf8.size();
  for (size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
    uint8_t b = static_cast<uint8_t>(utf8[utf8.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (length > back) end = utf8.size() - back;
    break;
  }
  return end;
}

bool isOpenHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Whether two handles lead to one file, pipe or console: the same handle,
// one console (a process has one), one kernel object (a handle duplicated,
// as cmd's 2>&1 does), or one file by its volume and index.
bool sameStream(HANDLE a, HANDLE b) {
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

void writeErrorText(HANDLE handle, std::string_view text) {
  if (isConsoleHandle(handle)) {
    writeConsoleText(handle, text);
  } else {
    writeBytes(handle, text);
  }
}

}  // namespace

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool writeConsoleText(HANDLE console, std::string_view cp437) {
  return writeWide(console, wideFromCp437(cp437)) == 0;
}

std::string errorLineText(std::string_view line, bool console, bool hostText) {
  // A console shows code page 437 text, whose upper half is letters.
  std::string text = withVisibleControls(
      console && hostText ? utf8ToCp437(withVisibleControls(line, true), '?') : std::string(line), !console);
  text += "\r\n";
  return text;
}

void writeErrorLine(HANDLE handle, std::string_view line) {
  writeErrorText(handle, errorLineText(line, isConsoleHandle(handle)));
}

HostStdout::HostStdout(HANDLE handle, bool hostText, HANDLE err)
    : handle_(handle),
      console_(isConsoleHandle(handle)),
      hostText_(hostText && !console_),
      err_(err),
      errConsole_(isConsoleHandle(err)),
      shared_(sameStream(handle, err)) {
  buffer_.reserve(kBufferBytes + 256);
}

HostStdout::~HostStdout() {
  if (pendingCarriageReturn_) buffer_ += '\r';
  drain();
  // A listing that ends inside a line has no line end to wait for.
  if (!heldReports_.empty()) writeErrorText(err_, heldReports_);
}

void HostStdout::write(std::string_view cp437) {
  if (console_ && bufferIsUtf8_) {
    flush();
    buffer_.clear();  // a cut character that no rest will follow
  }
  bufferIsUtf8_ = false;
  if (hostText_) {
    appendHostText(buffer_, cp437, pendingCarriageReturn_);
  } else {
    buffer_.append(cp437);
  }
  // A console shows each line as it is completed.
  if (console_ && cp437.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

void HostStdout::writeRaw(std::string_view utf8) {
  if (console_ && !bufferIsUtf8_) flush();
  bufferIsUtf8_ = console_;
  if (pendingCarriageReturn_) {
    pendingCarriageReturn_ = false;
    buffer_ += '\r';
  }
  buffer_.append(utf8);
  if (console_ && utf8.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

DWORD HostStdout::put(std::string_view bytes) {
  if (console_ && bufferIsUtf8_) return writeWide(handle_, wideFromUtf8(bytes));
  if (console_) return writeWide(handle_, wideFromCp437(bytes));
  return writeBytes(handle_, bytes);
}

DWORD HostStdout::emit(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (!heldReports_.empty()) {
    size_t lineEnd = bytes.find('\n');
    if (lineEnd != std::string_view::npos) {
      DWORD error = put(bytes.substr(0, lineEnd + 1));
      if (error != 0) return error;
      writeErrorText(err_, heldReports_);
      heldReports_.clear();
      atLineStart_ = true;
      bytes.remove_prefix(lineEnd + 1);
      if (bytes.empty()) return 0;
    }
  }
  DWORD error = put(bytes);
  if (error == 0) atLineStart_ = bytes.back() == '\n';
  return error;
}

DWORD HostStdout::drain() {
  if (buffer_.empty()) return 0;
  // A character cut by the buffer's end waits for the rest of it.
  size_t count = console_ && bufferIsUtf8_ ? wholeCharacters(buffer_) : buffer_.size();
  DWORD error = emit(std::string_view(buffer_).substr(0, count));
  buffer_.erase(0, count);
  return error;
}

void HostStdout::report(std::string_view line, bool hostText) {
  std::string text = errorLineText(line, errConsole_, hostText);
  if (!shared_) {
    writeErrorText(err_, text);
    return;
  }
  // The listing's whole lines first; the rest of a line stays buffered.
  size_t whole = buffer_.rfind('\n');
  if (whole != std::string::npos) {
    if (emit(std::string_view(buffer_).substr(0, whole + 1)) != 0) {
      // The listing's stream failed; its next flush says so and stops.
      writeErrorText(err_, text);
      return;
    }
    buffer_.erase(0, whole + 1);
  }
  if (atLineStart_ && heldReports_.empty()) {
    writeErrorText(err_, text);
  } else {
    heldReports_ += text;
  }
}

void HostStdout::flush() {
  DWORD error = drain();
  if (error == 0) return;
  // As Unix tools do in a pipeline, the run ends quietly when the reader of
  // its pipe has gone.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) runtimeStop(kExitBrokenPipe, "");
  runtimeStop(static_cast<int>(error), "WriteFile(standard output): " + systemMessage(error));
}

}  // namespace paksniff
