// paksniff.exe with standard output a file or a pipe: DOS bytes (code page
// 437, CR LF) by default, host text (UTF-8, LF) with --charset=utf-8, and a
// quiet exit with status 32 when the reader of the pipe has gone. The
// command line reaches the program as typed, the host words taken out.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/host_stdout.h"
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

// Runs paksniff.exe with `arguments` as typed, in the scratch directory.
ChildRun runPaksniff(const Scratch& scratch, const std::wstring& arguments, Target target) {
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
  HANDLE errWrite = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring line = L"\"" + kProgram + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  ChildRun run;
  BOOL started = CreateProcessW(kProgram.c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr, scratch.root().c_str(), &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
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
  run.err = fileBytes(errPath);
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
  EXPECT_EQ(errorLineText("a\x1b[2J\nb\x7f\t\xC2\x9B", false), "a\\x1b[2J\\x0ab\\x7f\\x09\\xc2\\x9b\r\n");
  EXPECT_EQ(errorLineText("\x1b\xC2\x9B", true), "\\x1b\xC2\x9B\r\n");
}

}  // namespace
}  // namespace paksniff::win32_test
