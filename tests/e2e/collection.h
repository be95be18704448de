// A small collection of DOS program files on the real host for the runs of
// the built binary: one file of several compressors, a WINDOWS file, an
// overlay file, misnamed files, hidden and read-only files, long host names
// that get DOS aliases, and nested directories. Each file knows the name and
// label the listing gives it; the totals of the runs over it are written out
// below.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "e2e/transcript.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff::e2e {

struct Program {
  std::string hostPath;  // relative to the tree's root
  std::string dosName;   // the name the listing shows
  std::string bytes;
  std::string label;
  time_t mtime = 0;
  mode_t mode = 0644;

  int64_t size() const { return static_cast<int64_t>(bytes.size()); }
};

inline time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

inline const std::string kNone = "  -              ";

// The files of each pass of each directory, in the order of the default
// size sort (ties in host byte order of the host names).
struct Collection {
  std::vector<Program> rootCom, rootExe;
  std::vector<Program> longDirCom;  // "Long Directory Name", alias LONGDI~1
  std::vector<Program> subExe;      // SUB
  std::vector<Program> nestedCom;   // SUB/NESTED
  std::vector<Program> hidden;      // in .git, never walked
};

inline Collection collection() {
  namespace fx = paksniff::fixtures;
  const time_t t0 = utc(1993, 6, 21, 13, 5, 8);
  Collection c;
  c.rootCom = {
      {"PLAIN.COM", "PLAIN.COM", fx::plainCom(200), kNone, utc(1975, 1, 1, 0, 0, 0)},
      {".hidden.com", "HIDDEN~1.COM", fx::plainCom(250), kNone, t0},
      {"RDONLY.COM", "RDONLY.COM", fx::plainCom(260), kNone, t0, 0444},
      {"Commander Keen.com", "COMMAN~1.COM", fx::plainCom(300), kNone, utc(2003, 3, 5, 8, 0, 9)},
      {"ISEXE.COM", "ISEXE.COM", fx::plainExe(1024), kNone + "  Not .COM", t0},
      {"ICE.COM", "ICE.COM", fx::signatureFile(17), "  ICE            ", t0},
      {"SHRINK.COM", "SHRINK.COM", fx::signatureFile(11), "  SHRINK         ", t0},
  };
  c.rootExe = {
      {"ISCOM.EXE", "ISCOM.EXE", fx::plainCom(180), kNone + "  Not .EXE", t0},
      {"PROG.EXE", "PROG.EXE", fx::plainExe(600), kNone, t0},
      {"prog.exe", "PROG~1.EXE", fx::plainExe(700), kNone, t0},
      {"WINDOWS.EXE", "WINDOWS.EXE", fx::windowsFile(), kWindowsMark + " -              ", t0},
      {"OVERLAY.EXE", "OVERLAY.EXE", fx::overlayFile(100), kOverlayMark + " -              ", t0},
      {"PLAIN.EXE", "PLAIN.EXE", fx::plainExe(1500), kNone, t0},
      {"LZ091.EXE", "LZ091.EXE", fx::signatureFile(2), "  LZEXE v. 0.91  ", t0},
      {"PKL115XL.EXE", "PKL115XL.EXE", fx::pkliteFile(0x31, 15), "  PKLITE v. 1.15XL", t0},
      {"OPTLINK.EXE", "OPTLINK.EXE", fx::optlinkFile(3000), "  OPTLINK       ", t0},
      {"EXEPACK.EXE", "EXEPACK.EXE", fx::exepackFile(4000), "  EXEPACK       ", t0},
      // Larger than a cluster of the usual sizes, so /V shows a percentage.
      {"LARGE.EXE", "LARGE.EXE", fx::plainExe(9000), kNone, t0},
  };
  c.longDirCom = {{"Long Directory Name/INNER.COM", "INNER.COM", fx::plainCom(120), kNone, t0}};
  c.subExe = {{"SUB/TOOL.EXE", "TOOL.EXE", fx::signatureFile(1), "  LZEXE v. 0.90  ", t0}};
  c.nestedCom = {
      {"SUB/NESTED/DEEP.COM", "DEEP.COM", fx::signatureFile(15), "  SCRNCH         ", t0}};
  c.hidden = {{".git/HIDE.COM", "HIDE.COM", fx::plainCom(50), kNone, t0}};
  return c;
}

inline void writeCollection(const Collection& c, support::TempTree& tree) {
  for (const auto* group :
       {&c.rootCom, &c.rootExe, &c.longDirCom, &c.subExe, &c.nestedCom, &c.hidden}) {
    for (const Program& p : *group) tree.file(p.hostPath, p.bytes, p.mode, p.mtime);
  }
  tree.file("README.TXT", "not a program\r\n");
  tree.file("SUB/notes.txt", "nor this\r\n");
}

// The totals of the root's two passes with every file shown: ICE, SHRINK,
// LZ091, PKL115XL, OPTLINK and EXEPACK compressed, the other twelve not;
// WINDOWS.EXE and OVERLAY.EXE; ISEXE.COM not a .COM and ISCOM.EXE not an
// .EXE, whose box they make full width.
inline Totals rootTotals() {
  Totals t{.compressed = 6, .uncompressed = 12, .total = 18, .windowsBox = true, .windows = 1,
           .overlays = 1, .misnamedBox = true, .misnamedWide = true, .notCom = 1,
           .notComShown = 1, .notExe = 1, .notExeShown = 1, .misnamedTotal = 2};
  t.table[kLzexe] = 1;
  t.table[kPklite] = 1;
  t.table[kShrink] = 1;
  t.table[kIce] = 1;
  t.table[kOptlink] = 1;
  t.table[kExepack] = 1;
  return t;
}

// The whole tree as /L walks it: the root's files, INNER.COM, TOOL.EXE
// (LZEXE 0.90) and DEEP.COM (SCRNCH).
inline Totals treeTotals() {
  Totals t{.compressed = 8, .uncompressed = 13, .total = 21, .windowsBox = true, .windows = 1,
           .overlays = 1, .misnamedBox = true, .misnamedWide = true, .notCom = 1,
           .notComShown = 1, .notExe = 1, .notExeShown = 1, .misnamedTotal = 2};
  t.table[kLzexe] = 2;
  t.table[kPklite] = 1;
  t.table[kShrink] = 1;
  t.table[kScrnch] = 1;
  t.table[kIce] = 1;
  t.table[kOptlink] = 1;
  t.table[kExepack] = 1;
  return t;
}

// SUB alone: TOOL.EXE.
inline Totals subTotals() {
  Totals t{.compressed = 1, .total = 1};
  t.table[kLzexe] = 1;
  return t;
}

inline std::vector<Program> join(std::initializer_list<std::vector<Program>> groups) {
  std::vector<Program> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  return all;
}

inline std::string lines(const std::vector<Program>& files) {
  std::string s;
  for (const Program& p : files) s += line(p.dosName, p.size(), p.label);
  return s;
}

}  // namespace paksniff::e2e
