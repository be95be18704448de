// The containers of DOS collections that no library reads: ARC (and PAK),
// the files Microsoft's COMPRESS packs (SZDD and KWAJ), and the archives
// known here by their marks alone, which are named and not read. Each has
// the test that tells it and the reader that opens it, for the rows of the
// format table (archive_format.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/archive_reader.h"

namespace paksniff {

// ARC, PKARC and PKPAK (arc_reader.cc).
bool arcArchive(const std::vector<uint8_t>& head, ByteSource& source);
std::unique_ptr<ArchiveReader> openArc(std::shared_ptr<ByteSource> source, std::string& failure);

// One file packed by COMPRESS (mscompress_reader.cc): an archive of one
// member, named and dated after its container (containedIn).
bool szddFile(const std::vector<uint8_t>& head, ByteSource& source);
bool kwajFile(const std::vector<uint8_t>& head, ByteSource& source);
std::unique_ptr<ArchiveReader> openSzdd(std::shared_ptr<ByteSource> source, std::string& failure);
std::unique_ptr<ArchiveReader> openKwaj(std::shared_ptr<ByteSource> source, std::string& failure);

// Archives told by their marks and not read (marked_formats.cc): the file is
// listed as the file it is, with one line that says what was not looked into.
bool zooArchive(const std::vector<uint8_t>& head, ByteSource& source);
bool haArchive(const std::vector<uint8_t>& head, ByteSource& source);
bool sqzArchive(const std::vector<uint8_t>& head, ByteSource& source);
bool hypArchive(const std::vector<uint8_t>& head, ByteSource& source);
bool uc2Archive(const std::vector<uint8_t>& head, ByteSource& source);
bool aceArchive(const std::vector<uint8_t>& head, ByteSource& source);
bool dwcArchive(const std::vector<uint8_t>& head, ByteSource& source);

// The reader of a format not read: none, with "<Name> archive: not read".
template <const char* Name>
std::unique_ptr<ArchiveReader> notRead(std::shared_ptr<ByteSource>, std::string& failure) {
  failure = std::string(Name) + " archive: not read";
  return nullptr;
}
inline constexpr char kZoo[] = "ZOO";
inline constexpr char kHa[] = "HA";
inline constexpr char kSqz[] = "SQZ";
inline constexpr char kHyp[] = "HYP";
inline constexpr char kUc2[] = "UC2";
inline constexpr char kAce[] = "ACE";
inline constexpr char kDwc[] = "DWC";

}  // namespace paksniff
