#include "platform/win32/host_stdout.h"

#include "platform/error_text.h"
#include "platform/host_text.h"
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

}  // namespace

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool writeConsoleText(HANDLE console, std::string_view cp437) {
  return writeWide(console, wideFromCp437(cp437)) == 0;
}

std::string errorLineText(std::string_view line, bool console) {
  // A console shows code page 437 text, whose upper half is letters.
  std::string text = withVisibleControls(line, !console);
  text += "\r\n";
  return text;
}

void writeErrorLine(HANDLE handle, std::string_view line) {
  std::string text = errorLineText(line, isConsoleHandle(handle));
  if (isConsoleHandle(handle)) {
    writeConsoleText(handle, text);
  } else {
    writeBytes(handle, text);
  }
}

HostStdout::HostStdout(HANDLE handle, bool hostText)
    : handle_(handle), console_(isConsoleHandle(handle)), hostText_(hostText && !console_) {
  buffer_.reserve(kBufferBytes + 256);
}

HostStdout::~HostStdout() {
  if (pendingCarriageReturn_) buffer_ += '\r';
  drain();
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

DWORD HostStdout::drain() {
  if (buffer_.empty()) return 0;
  DWORD error = 0;
  if (console_ && bufferIsUtf8_) {
    // A character cut by the buffer's end waits for the rest of it.
    size_t whole = wholeCharacters(buffer_);
    error = writeWide(handle_, wideFromUtf8(std::string_view(buffer_).substr(0, whole)));
    buffer_.erase(0, whole);
    return error;
  }
  if (console_) {
    error = writeWide(handle_, wideFromCp437(buffer_));
  } else {
    error = writeBytes(handle_, buffer_);
  }
  buffer_.clear();
  return error;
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
