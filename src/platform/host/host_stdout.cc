// Standard output's buffer, its line ends and the reports held for them,
// the same on every host; the host's folder gives the writes.
#include "platform/host/host_stdout.h"

#include <cstdint>

#include "shared/host_text.h"

namespace paksniff {
namespace {

using namespace host_streams;

// Small enough that a pipe closed early stops the run soon after.
constexpr size_t kBufferBytes = 16 * 1024;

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

HostStdout::HostStdout(HostStream out, bool hostText, HostStream err)
    : out_(out),
      err_(err),
      device_(host_streams::isDevice(out)),
      takesText_(takesText(out)),
      hostText_(hostText && !takesText_),
      errDevice_(host_streams::isDevice(err)),
      errTakesText_(takesText(err)),
      shared_(sameStream(out, err)) {
  buffer_.reserve(kBufferBytes + 256);
}

HostStdout::~HostStdout() {
  if (pendingCarriageReturn_) buffer_ += '\r';
  drain();
  // A listing that ends inside a line has no line end to wait for.
  if (!heldReports_.empty()) writeAll(err_, heldReports_, errGiven());
}

void HostStdout::write(std::string_view cp437) {
  if (takesText_ && bufferIsUtf8_) {
    flush();
    buffer_.clear();  // a cut character that no rest will follow
  }
  bufferIsUtf8_ = false;
  if (hostText_) {
    appendHostText(buffer_, cp437, pendingCarriageReturn_);
  } else {
    buffer_.append(cp437);
  }
  // A terminal shows each line as it is completed.
  if (device_ && cp437.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

void HostStdout::writeRaw(std::string_view utf8) {
  if (takesText_ && !bufferIsUtf8_) flush();
  bufferIsUtf8_ = takesText_;
  if (pendingCarriageReturn_) {
    pendingCarriageReturn_ = false;
    buffer_ += '\r';
  }
  buffer_.append(utf8);
  if (device_ && utf8.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

Given HostStdout::outGiven() const {
  if (!takesText_) return Given::bytes;
  return bufferIsUtf8_ ? Given::utf8Text : Given::cp437Text;
}

Given HostStdout::errGiven() const { return errTakesText_ ? Given::cp437Text : Given::bytes; }

int HostStdout::emit(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (!heldReports_.empty()) {
    size_t lineEnd = bytes.find('\n');
    if (lineEnd != std::string_view::npos) {
      int error = writeAll(out_, bytes.substr(0, lineEnd + 1), outGiven());
      if (error != 0) return error;
      writeAll(err_, heldReports_, errGiven());
      heldReports_.clear();
      atLineStart_ = true;
      bytes.remove_prefix(lineEnd + 1);
      if (bytes.empty()) return 0;
    }
  }
  int error = writeAll(out_, bytes, outGiven());
  if (error == 0) atLineStart_ = bytes.back() == '\n';
  return error;
}

int HostStdout::drain() {
  if (buffer_.empty()) return 0;
  // A character cut by the buffer's end waits for the rest of it.
  size_t count = takesText_ && bufferIsUtf8_ ? wholeCharacters(buffer_) : buffer_.size();
  int error = emit(std::string_view(buffer_).substr(0, count));
  buffer_.erase(0, count);
  return error;
}

void HostStdout::flush() {
  int error = drain();
  if (error != 0) stopAfterFailedWrite(error);
}

void HostStdout::report(std::string_view line, bool hostText) {
  std::string text = errorLine(line, errDevice_, hostText);
  if (!shared_) {
    writeAll(err_, text, errGiven());
    return;
  }
  // The listing's whole lines first; the rest of a line stays buffered.
  size_t whole = buffer_.rfind('\n');
  if (whole != std::string::npos) {
    if (emit(std::string_view(buffer_).substr(0, whole + 1)) != 0) {
      // The listing's stream failed; its next flush says so and stops.
      writeAll(err_, text, errGiven());
      return;
    }
    buffer_.erase(0, whole + 1);
  }
  if (atLineStart_ && heldReports_.empty()) {
    writeAll(err_, text, errGiven());
  } else {
    heldReports_ += text;
  }
}

void writeErrorLine(HostStream err, std::string_view line) {
  writeAll(err, errorLine(line, isDevice(err)), takesText(err) ? Given::cp437Text : Given::bytes);
}

}  // namespace paksniff
