// What each host gives HostPlatform, whose services are written once
// (host_platform.cc): its standard streams, the
// tree of each drive letter it has, the command tail and the working
// directory as it knows them, its words for a file that cannot be read,
// and its sleep. Made by the host's folder (its host_session.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_stream.h"
#include "platform/host_tree.h"

namespace paksniff {

class DosDrives;

// Why a file cannot be opened, apart from what its tree says.
enum class Unopened { noDrive, noFile, directory };

class HostSession {
 public:
  virtual ~HostSession() = default;

  // Standard output and standard error.
  virtual HostStream standardOutput() = 0;
  virtual HostStream standardError() = 0;
  // Whether standard output is written as host text when the host options
  // leave the form to the host.
  virtual bool hostTextByDefault() = 0;

  // The host's own tree under drive `letter` ('A' to 'Z'); none for a
  // letter the host has no drive under.
  virtual std::unique_ptr<HostTree> treeOf(char letter) = 0;
  // Whether `drive` (1 for A:) is one the DOS program may ask the cluster
  // size of.
  virtual bool knowsDrive(uint8_t drive) = 0;

  // Checks what must hold before the run starts and makes the command tail;
  // false with the one-line reason when the run must not start. `notices`
  // are said on standard error without stopping it.
  virtual bool prepare(DosDrives& drives, std::string& tail, std::string& error,
                       std::vector<std::string>& notices) = 0;
  // The command tail, made without the checks of prepare().
  virtual std::string commandTail(DosDrives& drives) = 0;
  // The current drive (1 for A:).
  virtual uint8_t currentDrive() = 0;
  // The host's current directory on drive `letter`: its names below the
  // drive's root.
  virtual std::vector<std::string> currentDirectory(char letter) = 0;

  virtual std::string unopenedReason(Unopened why) = 0;
  virtual void sleepMs(int milliseconds) = 0;

  // Said before a run that decodes archives on threads: the host may bound
  // what each thread's heap keeps of the blocks freed there.
  virtual void boundThreadHeaps() = 0;
};

// This host's session; `args` are the arguments after the program's name.
std::unique_ptr<HostSession> makeHostSession(const std::vector<std::string>& args);

}  // namespace paksniff
