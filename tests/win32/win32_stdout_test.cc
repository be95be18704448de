// paksniff.exe with standard output a file or a pipe: DOS bytes (code page
// 437, CR LF) by default, host text (UTF-8, LF) with --charset=utf-8, and a
// quiet exit with status 32 when the reader of the pipe has gone. The
// command line reaches the program as typed, the host words taken out.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/host/host_stdout.h"
#include "platform/win32/win32_console.h"
#include "win32/win32_scratch.h"

namespace paksniff::win32_test {
namespace {

const std::wstring kProgram = builtProgram(PAKSNIFF_BINARY);

enum class Target { file, pipe, closedPipe };

struct ChildRun {
  DWORD status = 0xFFFFFFFF;
  std::string out, err;
};

HANDLE inheritable(HANDLE h) {
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

std::string readAll(HANDLE h) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

std::string fileBytes(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string text = readAll(h);
  CloseHandle(h);
  return text;
}

// Where standard error goes: a file of its own, or standard output's file
// or pipe, through the same handle or a duplicate of it (as cmd's 2>&1).
enum class Errors { apart, sameHandle, duplicate };

// Runs paksniff.exe with `arguments` as typed, in the scratch directory.
ChildRun runPaksniff(const Scratch& scratch, const std::wstring& arguments, Target target,
                     Errors errors = Errors::apart) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outWrite = INVALID_HANDLE_VALUE, outRead = INVALID_HANDLE_VALUE;
  const std::wstring outPath = scratch.path(L"OUT.TXT"), errPath = scratch.path(L"ERR.TXT");
  if (target == Target::file) {
    outWrite = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  } else {
    CreatePipe(&outRead, &outWrite, nullptr, 1 << 16);
    inheritable(outWrite);
    if (target == Target::closedPipe) {
      CloseHandle(outRead);
      outRead = INVALID_HANDLE_VALUE;
    }
  }
  HANDLE errWrite = INVALID_HANDLE_VALUE;
  if (errors == Errors::apart) {
    errWrite = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  } else if (errors == Errors::sameHandle) {
    DuplicateHandle(GetCurrentProcess(), outWrite, GetCurrentProcess(), &errWrite, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    CloseHandle(errWrite);
    errWrite = INVALID_HANDLE_VALUE;
  } else {
    DuplicateHandle(GetCurrentProcess(), outWrite, GetCurrentProcess(), &errWrite, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = outWrite;
  startup.hStdError = errors == Errors::sameHandle ? outWrite : errWrite;
  std::wstring line = L"\"" + kProgram + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  ChildRun run;
  BOOL started = CreateProcessW(kProgram.c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr, scratch.root().c_str(), &startup, &process);
  CloseHandle(outWrite);
  if (errWrite != INVALID_HANDLE_VALUE) CloseHandle(errWrite);
  if (!started) {
    if (outRead != INVALID_HANDLE_VALUE) CloseHandle(outRead);
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return run;
  }
  if (target == Target::pipe) run.out = readAll(outRead);
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &run.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (outRead != INVALID_HANDLE_VALUE) CloseHandle(outRead);
  if (target == Target::file) run.out = fileBytes(outPath);
  if (errors == Errors::apart) run.err = fileBytes(errPath);
  return run;
}

class Win32Stdout : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.dir(L"GAMES");
    scratch_.file(L"GAMES\\PLAIN.COM", std::string(200, '\x90'));
  }
  Scratch scratch_;
};

const char kBoxCorner[] = "\xDA\xC4\xC4";
const char kBoxCornerUtf8[] = "\xE2\x94\x8C\xE2\x94\x80";

TEST_F(Win32Stdout, AFileOrAPipeGetsDosBytes) {
  for (Target target : {Target::file, Target::pipe}) {
    ChildRun run = runPaksniff(scratch_, L"GAMES\\ /L", target);
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_NE(run.out.find(kBoxCorner), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("PLAIN.COM"), std::string::npos);
    EXPECT_NE(run.out.find("\r\n"), std::string::npos);
    EXPECT_EQ(run.out.find(kBoxCornerUtf8), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(Win32Stdout, HostTextWhenAskedForWithTheHostWordsTakenOutOfTheTail) {
  for (Target target : {Target::file, Target::pipe}) {
    ChildRun run = runPaksniff(scratch_, L"--charset=utf-8 GAMES\\ \"--quiet\" /L", target);
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_NE(run.out.find(kBoxCornerUtf8), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("PLAIN.COM"), std::string::npos);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.find(kBoxCorner), std::string::npos);
  }
}

TEST_F(Win32Stdout, APipeClosedByItsReaderEndsTheRunQuietly) {
  ChildRun run = runPaksniff(scratch_, L"GAMES\\ /L", Target::closedPipe);
  EXPECT_EQ(run.status, 32u);
  EXPECT_EQ(run.err, "");
}

TEST_F(Win32Stdout, AnUnknownHostWordIsAnErrorOnStandardError) {
  ChildRun run = runPaksniff(scratch_, L"GAMES\\ --nonsense", Target::file);
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--nonsense"), std::string::npos) << run.err;
}

// A line for standard error: every control byte as \xHH, the C1 controls
// of UTF-8 too where the bytes go out as they are; CR LF.
TEST(Win32Reports, ErrorLineShowsControlBytes) {
  EXPECT_EQ(errorLine("a\x1b[2J\nb\x7f\t\xC2\x9B", false), "a\\x1b[2J\\x0ab\\x7f\\x09\\xc2\\x9b\r\n");
  EXPECT_EQ(errorLine("\x1b\xC2\x9B", true), "\\x1b\xC2\x9B\r\n");
  // Host text goes to a console as the code page 437 it shows.
  EXPECT_EQ(errorLine("caf\xC3\xA9\x1b\xC2\x9B", true, true), "caf\x82\\x1b\\xc2\\x9b\r\n");
  EXPECT_EQ(errorLine("caf\xC3\xA9", false, true), "caf\xC3\xA9\r\n");
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Both streams one file or pipe: hundreds of files listed (more than the
// writer's buffer holds), then 7z archives cut short after their
// signature, each a report (damaged; or not read, in a build without
// libarchive). Each line is a whole listing line or a whole report: less
// the reports, the listing is what it is alone, and the reports come whole
// and in their order.
TEST(Win32Reports, NeverInsideAListingLineWhenBothStreamsAreOne) {
  Scratch scratch;
  for (int i = 0; i < 700; ++i) {
    scratch.file(L"F" + std::to_wstring(i) + L".COM", std::string(100 + static_cast<size_t>(i), '\x90'));
  }
  for (int i = 0; i < 5; ++i) {
    std::wstring dir = L"S" + std::to_wstring(i);
    scratch.dir(dir);
    scratch.file(dir + L"\\A.7Z", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(40, 'j'));
    scratch.file(dir + L"\\P.COM", std::string(300, '\x90'));
  }
  ChildRun apart = runPaksniff(scratch, L".\\ /L --archives", Target::file);
  ASSERT_EQ(apart.status, 0u) << apart.err;
  const std::vector<std::string> reports = linesOf(apart.err);
  ASSERT_EQ(reports.size(), 5u) << apart.err;
  ASSERT_GT(apart.out.size(), 32u * 1024);
  for (Target target : {Target::file, Target::pipe}) {
    for (Errors errors : {Errors::sameHandle, Errors::duplicate}) {
      SCOPED_TRACE(std::string(target == Target::file ? "file" : "pipe") +
                   (errors == Errors::sameHandle ? ", one handle" : ", a duplicate"));
      ChildRun both = runPaksniff(scratch, L".\\ /L --archives", target, errors);
      ASSERT_EQ(both.status, 0u);
      std::vector<std::string> kept, said;
      for (const std::string& line : linesOf(both.out)) {
        (line.rfind("paksniff: ", 0) == 0 ? said : kept).push_back(line);
      }
      EXPECT_EQ(kept, linesOf(apart.out));
      EXPECT_EQ(said, reports);
    }
  }
}

}  // namespace
}  // namespace paksniff::win32_test
