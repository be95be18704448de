// The ZIP reader where an archive is not what a plain end record says:
// ZIP64 (Info-ZIP's -fz, more than 65,535 entries, behind a self-extractor's
// program), a damaged or missing central directory (members then read from
// their local headers), volume labels, entries sharing one member's data,
// and sizes stated far beyond the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "archive/archive_test_support.h"
#include "platform/archive/archive_reader.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::quoted;
using archive_test::readWhole;
using archive_test::shell;
using archive_test::stored;
using archive_test::ZipLayout;
using archive_test::ZipMember;
using archive_test::zipArchive;

// The directory comes in as a compile-time macro.
// TheDamagedSampleGivesEveryMemberWithAnIntactHeader skips itself when its sample is not there, so
// the other tests run without the samples.
const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;
// 64 MiB, passed as the limit to extract. The members built here hold far less data, and even
// HUGE.EXE's stated 50 MiB stays below it, so the failures expected in these tests do not come
// from this limit.
constexpr size_t kLimit = 64 << 20;

std::string program(int row = 1) { return fixtures::signatureFile(row); }

// Copies the bytes into a vector of its own, because the tests often pass a temporary string that
// is gone by the time the reader extracts a member.
std::shared_ptr<ByteSource> memorySource(const std::string& bytes) {
  return std::make_shared<MemorySource>(
      std::make_shared<HeldBytes>(std::vector<uint8_t>(bytes.begin(), bytes.end()), nullptr));
}

// Both fields have to be read together. A reader with an empty failure is a plain open, a reader
// with a failure text is one that fell back to the local headers, and a null reader with a text is
// an open that failed.
struct Opened {
  std::unique_ptr<ArchiveReader> reader;
  std::string failure;
};

Opened open(const std::string& bytes) {
  Opened opened;
  opened.reader = openZip(memorySource(bytes), opened.failure);
  return opened;
}

std::vector<std::string> paths(const ArchiveReader& reader) {
  std::vector<std::string> out;
  for (const ArchiveMember& member : reader.members()) out.push_back(member.path);
  return out;
}

ZipLayout layout(bool zip64, std::string before = "") {
  ZipLayout out;
  out.zip64 = zip64;
  out.before = std::move(before);
  return out;
}

std::string textOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Every member is there, readable, and gives its data whole.
void expectMembers(ArchiveReader& reader, const std::vector<std::pair<std::string, std::string>>& expected) {
  // An ASSERT here leaves just this function, not the test that called it. It has to come first,
  // since the loop uses the indexes of `expected` on the reader's members.
  ASSERT_EQ(reader.members().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(reader.members()[i].path, expected[i].first);
    // An empty text means that the reader found nothing against reading this member when it listed
    // the archive. The extraction below is a separate check, as a member can list clean and still
    // fail there.
    EXPECT_EQ(reader.members()[i].unreadable, "");
    Extraction got = reader.extract(i, kLimit);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.bytes.size(), expected[i].second.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes. The
    // size check above gives the readable hint.
    EXPECT_TRUE(textOf(got.bytes) == expected[i].second);
  }
}

// A program's bytes that stand before a self-extractor's archive.
std::string stubProgram() { return "MZ" + archive_test::noise(3000, 9); }

// The noise keeps the text from shrinking to almost nothing under deflate, so the member has a
// real compressed stream to read.
const std::string kText = "Text of the second member, deflated. " + archive_test::noise(2000, 3);

// 8 is ZIP's method number for deflate, so the pair covers a stored and a deflated member, the
// second one in a subdirectory. The order must stay that of twoMembersData, which expectMembers
// compares by position.
std::vector<ZipMember> twoMembers() { return {stored("A.EXE", program()), stored("SUB/B.TXT", kText, 8)}; }
std::vector<std::pair<std::string, std::string>> twoMembersData() { return {{"A.EXE", program()}, {"SUB/B.TXT", kText}}; }

// Z.ZIP as `command` (Info-ZIP's zip) makes it of the two members' files;
// empty when zip is not installed.
std::string infoZip(const std::string& command) {
  // The empty string is the signal to skip: the calling test looks for it before it opens
  // anything.
  if (!archive_test::haveTool("zip")) return "";
  support::TempTree tree("ZI");
  tree.file("A.EXE", program());
  tree.file("SUB/B.TXT", kText);
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. The
  // command has to leave its result in Z.ZIP at the tree's root, where the next line reads it.
  EXPECT_EQ(shell("cd " + quoted(tree.root()) + " && " + command), 0);
  return readWhole(tree.path("Z.ZIP"));
}
// -fz forces the ZIP64 format on files that are far too small to need it, and -D keeps directory
// entries out, so that the members are just the two files named, in this order.
const char* const kZipFz = "zip -q -D -X -fz Z.ZIP A.EXE SUB/B.TXT";

TEST(Zip64, TheZip64EndRecordGivesTheDirectory) {
  struct Case {
    const char* what;
    // A function and not a finished string, so that the archive is built inside the loop, after
    // SCOPED_TRACE: a zip command that fails is then reported under its case.
    std::function<std::string()> archive;
  };
  // In the streamed case zip writes to a pipe and cannot seek back to fill in a local header, so
  // the sizes follow the data in a descriptor. A program put before zip's finished output shifts
  // the whole archive while the offsets recorded in it stay as they were.
  const Case cases[] = {
      {"ZIP64 end records", [] { return zipArchive(twoMembers(), layout(true)); }},
      {"ZIP64 behind a program", [] { return zipArchive(twoMembers(), layout(true, stubProgram())); }},
      {"zip -fz", [] { return infoZip(kZipFz); }},
      {"zip -fz behind a program", [] {
         // An empty result must stay empty. With the program put before it, it would pass for an
         // archive and fail instead of being skipped.
         std::string zip = infoZip(kZipFz);
         return zip.empty() ? zip : stubProgram() + zip;
       }},
      {"zip -fz streamed (data descriptors)", [] { return infoZip("zip -q -D -X -fz - A.EXE SUB/B.TXT | cat > Z.ZIP"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.archive();
    // Goes on to the next case rather than skipping the test, since the cases made by zipArchive
    // need no tool.
    if (bytes.empty()) {
      std::cerr << "skipped (zip is not installed): " << c.what << "\n";
      continue;
    }
    Opened opened = open(bytes);
    ASSERT_NE(opened.reader, nullptr) << opened.failure;
    EXPECT_EQ(opened.failure, "");
    expectMembers(*opened.reader, twoMembersData());
  }
}

TEST(Zip64, SeventyThousandEntriesAreAllRead) {
  std::vector<ZipMember> members;
  // The data is seven times the number in the name, so a member that got another one's data shows
  // up: F65536 holds "458752", while F0 holds "0".
  for (int i = 0; i < 70000; ++i) members.push_back(stored("F" + std::to_string(i), std::to_string(i * 7)));
  // With the ZIP64 records, and with only a classic end record whose
  // 16-bit count wrapped (70,000 is 4,464 there).
  for (bool zip64 : {true, false}) {
    SCOPED_TRACE(zip64 ? "ZIP64" : "classic");
    Opened opened = open(zipArchive(members, layout(zip64)));
    ASSERT_NE(opened.reader, nullptr) << opened.failure;
    EXPECT_EQ(opened.failure, "");
    ASSERT_EQ(opened.reader->members().size(), 70000u);
    // The first and last entries and the two around the 16-bit limit. An index cut to 16 bits
    // would turn 65,536 into 0 and give F0 in place of F65536.
    for (size_t i : {size_t{0}, size_t{65535}, size_t{65536}, size_t{69999}}) {
      EXPECT_EQ(opened.reader->members()[i].path, "F" + std::to_string(i));
      Extraction got = opened.reader->extract(i, kLimit);
      EXPECT_EQ(got.failure, "");
      EXPECT_EQ(textOf(got.bytes), std::to_string(i * 7));
    }
  }
}

// Where the central directory of `zip` (as zipArchive writes it) starts.
size_t centralAt(const std::string& zip) {
  // The last match is taken because a stored member can itself be a ZIP with an end record of its
  // own. There must be one: rfind's npos would make the offsets below wrap round to the start of
  // the string.
  const size_t end = zip.rfind("PK\5\6");
  // Through uint8_t first, because a plain char may be signed and a byte from 0x80 up would then
  // fill the high bits of the result.
  auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(zip[end + at])); };
  // Bytes 16 to 19 of the end record hold the directory's offset, lowest byte first: 10 27 00 00
  // gives 0x2710, that is 10,000. The value counts from the archive's start, so it is an index
  // into `zip` only when nothing stands before the archive.
  return byte(16) | byte(17) << 8 | byte(18) << 16 | byte(19) << 24;
}

// `zip` with the 4 bytes at `at` set to `value`.
std::string withLong(std::string zip, size_t at, uint32_t value) {
  // Starts empty because put32 appends. Four bytes then replace four, so the positions of
  // everything else in the archive hold. `zip` is taken by value, which leaves the caller's
  // archive as it was for the next case.
  std::string bytes;
  archive_test::put32(bytes, value);
  return zip.replace(at, 4, bytes);
}

// These texts are compared whole with what openZip reports. In the salvage cases the first is
// expected where the end record is still there but leads to no usable directory, the second where
// the cut took the end record away.
const char* const kDamaged = "central directory damaged; members read from their local headers";
const char* const kTruncated =
    "no end of central directory (the archive is truncated or damaged); members read from their local headers";

TEST(ZipSalvage, MembersAreReadFromTheirLocalHeaders) {
  const std::string a = program(1), b = program(2), c = "plain text of C";
  ZipMember deflated = stored("B.EXE", b, 8);
  const std::vector<ZipMember> three = {stored("A.EXE", a), deflated, stored("C.TXT", c)};
  const std::string whole = zipArchive(three);
  // The cases change the end record relative to this: its directory size is at `end` + 12 and its
  // directory offset at `end` + 16.
  const size_t end = whole.rfind("PK\5\6");
  // Descriptor 1 writes the signature before the sizes and 2 leaves it out. One deflated and two
  // stored members are used because a deflate stream marks its own end, while stored data has no
  // such mark and its length must be found from the descriptor.
  ZipMember signedLater = stored("A.EXE", a, 8), unsignedLater = stored("B.EXE", b), storedLater = stored("C.TXT", c);
  signedLater.descriptor = 1;
  unsignedLater.descriptor = 2;
  storedLater.descriptor = 1;
  const std::string descriptors = zipArchive({signedLater, unsignedLater, storedLater});
  // A stored member that is itself a ZIP: its local headers are data.
  const std::string inner = zipArchive({stored("INNER1.EXE", b), stored("INNER2.EXE", b)});
  // IN.ZIP is stored, so the local headers of INNER1.EXE and INNER2.EXE stand in plain sight in
  // its data. The reader must step over that data: three members are expected, not five.
  const std::string holding = zipArchive({stored("A.EXE", a), stored("IN.ZIP", inner), stored("C.TXT", c)});
  struct Case {
    const char* what;
    std::string archive;
    // Not empty in any of these cases: the open succeeds and still has to say what was wrong.
    const char* failure;
    std::vector<std::pair<std::string, std::string>> members;
  };
  const std::vector<std::pair<std::string, std::string>> all = {{"A.EXE", a}, {"B.EXE", b}, {"C.TXT", c}};
  // The cut at C.TXT is 8 bytes from the start of its name, which first occurs in its local
  // header: 5 bytes of name and "pla", 3 of the 15 bytes of data. That member is dropped, while
  // those whose data is complete are still expected whole.
  const Case cases[] = {
      {"directory size one byte off", withLong(whole, end + 12, static_cast<uint32_t>(end - centralAt(whole) + 1)),
       kDamaged, all},
      {"directory offset past its start", withLong(whole, end + 16, static_cast<uint32_t>(whole.size())), kDamaged, all},
      {"first directory entry broken", whole.substr(0, centralAt(whole)) + "XX" + whole.substr(centralAt(whole) + 2),
       kDamaged, all},
      {"cut in the directory", whole.substr(0, centralAt(whole) + 30), kTruncated, all},
      {"cut in the last member's data (it is left out)", whole.substr(0, whole.find("C.TXT") + 8), kTruncated,
       {{"A.EXE", a}, {"B.EXE", b}}},
      {"behind a program, cut in the directory", stubProgram() + whole.substr(0, centralAt(whole) + 10), kTruncated,
       all},
      {"behind a program holding a false local header, cut in the directory",
       [&] {
         // A header whose stated data would swallow the members.
         std::string fake = "PK\3\4";
         // Version needed 20, then zeros for flags, method, time, date and the two halves of the
         // CRC. With the signature that makes 18 bytes, which puts the two sizes at 18 and 22 and
         // the name length at 26, as in a real local header.
         for (uint32_t word : {20u, 0u, 0u, 0u, 0u, 0u, 0u}) archive_test::put16(fake, word);
         archive_test::put32(fake, 2000);
         archive_test::put32(fake, 2000);
         // A name of one byte, the "X" added below, and no extra field. The 2000 bytes of stated
         // data therefore begin exactly where the first real member does.
         archive_test::put16(fake, 1);
         archive_test::put16(fake, 0);
         return stubProgram() + fake + "X" + whole.substr(0, centralAt(whole) + 10);
       }(),
       kTruncated, all},
      {"data descriptors with and without signature, directory lost",
       descriptors.substr(0, centralAt(descriptors)), kTruncated, all},
      {"a stored ZIP inside, directory damaged",
       holding.substr(0, centralAt(holding)) + "XX" + holding.substr(centralAt(holding) + 2), kDamaged,
       {{"A.EXE", a}, {"IN.ZIP", inner}, {"C.TXT", c}}},
      {"a garbled local header between members",
       [&] {
         std::string bytes = whole.substr(0, centralAt(whole) + 8);
         // The search starts at 4 to pass the header at 0, so it finds that of B.EXE.
         const size_t second = bytes.find("PK\3\4", 4);
         // The name length is the 16-bit field at 26 of a local header. B.EXE is then missing from
         // the result, but C.TXT behind it must still be found.
         bytes[second + 26] = 0;  // no name
         bytes[second + 27] = 0;
         return bytes;
       }(),
       kTruncated, {{"A.EXE", a}, {"C.TXT", c}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Opened opened = open(k.archive);
    ASSERT_NE(opened.reader, nullptr) << opened.failure;
    EXPECT_EQ(opened.failure, k.failure);
    expectMembers(*opened.reader, k.members);
  }
}

TEST(ZipSalvage, AMemberWhoseDataDescriptorIsNotFoundIsNamedAndNotRead) {
  ZipMember later = stored("A.EXE", program(1), 8);
  later.descriptor = 1;
  later.statedPacked = 12345;  // the descriptor matches no data length
  const std::string zip = zipArchive({later, stored("B.EXE", program(2))});
  // Cutting before the directory takes away the other place where the member's sizes are recorded,
  // which leaves the descriptor to go by.
  Opened opened = open(zip.substr(0, centralAt(zip)));
  ASSERT_NE(opened.reader, nullptr) << opened.failure;
  EXPECT_EQ(opened.failure, kTruncated);
  // A.EXE keeps its place in the list although it can't be read, so B.EXE has index 1 below. It
  // also shows that the scan goes on past a member whose end it can't tell.
  ASSERT_EQ(paths(*opened.reader), (std::vector<std::string>{"A.EXE", "B.EXE"}));
  EXPECT_EQ(opened.reader->members()[0].unreadable, "no data descriptor found after its data");
  Extraction got = opened.reader->extract(1, kLimit);
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(textOf(got.bytes), program(2));
}

TEST(ZipSalvage, WithNeitherDirectoryNorLocalHeaderTheOpenFails) {
  const std::string whole = zipArchive({stored("A.EXE", program())});
  struct Case {
    const char* what;
    std::string archive;
    // Without the words about local headers that kTruncated has, as here no member could be read
    // from one.
    const char* failure;
  };
  // In the last case the end record keeps the directory offset and size of the archive it was
  // taken from, while just 100 filler bytes now stand before it.
  const Case cases[] = {
      {"too short", "PK\3\4", "too short for a ZIP archive"},
      {"a header cut short", whole.substr(0, 40), "no end of central directory (the archive is truncated or damaged)"},
      {"the only member cut short", whole.substr(0, whole.size() / 2),
       "no end of central directory (the archive is truncated or damaged)"},
      {"an end record and nothing else", std::string(100, 'x') + whole.substr(whole.rfind("PK\5\6")),
       "central directory outside the archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = open(c.archive);
    EXPECT_EQ(opened.reader, nullptr);
    EXPECT_EQ(opened.failure, c.failure);
  }
}

// Info-ZIP's streamed output (data descriptors, signed) cut before its
// directory: the tree lists the members as the files unpacked, and says
// once what happened.
TEST(ZipSalvage, ACutStreamedZipListsAsItsFiles) {
  if (!archive_test::haveTool("zip")) GTEST_SKIP() << "zip is not installed";
  // `files` holds the programs as plain files and `packed` the archive alone, so that each can be
  // listed by itself and the two listings compared.
  support::TempTree files("ZF"), packed("ZP");
  for (int row : {1, 2, 3}) files.file("P" + std::to_string(row) + ".EXE", program(row));
  ASSERT_EQ(shell("cd " + quoted(files.root()) + " && zip -q - P1.EXE P2.EXE P3.EXE | cat > " +
                  quoted(packed.path("S.ZIP"))),
            0);
  const std::string zip = readWhole(packed.path("S.ZIP"));
  // Checks what the test rests on: had zip written the sizes into the local headers, the
  // descriptors would go untested.
  ASSERT_NE(zip.find("PK\x07\x08"), std::string::npos) << "zip wrote no data descriptors";
  // 20 bytes of the directory stay. A directory entry has 46 bytes before its name, so not even
  // the first is complete, and the end record is gone.
  archive_test::writeWhole(packed.path("S.ZIP"), zip.substr(0, centralAt(zip) + 20));
  // A directory named like the archive gives the plain files the same path below their root as the
  // members have. The files move into it after zip has run, because zip was given them at the
  // root.
  files.dir("S.ZIP");
  for (int row : {1, 2, 3}) fs::rename(files.path("P" + std::to_string(row) + ".EXE"), files.path("S.ZIP/P" + std::to_string(row) + ".EXE"));
  support::ProcessResult inside = archive_test::runPaksniff({packed.root() + "/", "/L", "--archives"});
  support::ProcessResult outside = archive_test::runPaksniff({files.root() + "/", "/L"});
  EXPECT_EQ(inside.status, 0);
  // The whole of standard error is compared, so a second message, or one for each member, would
  // fail here. The status stays 0 in spite of the message.
  EXPECT_EQ(inside.err, "paksniff: " + packed.path("S.ZIP") + ": " + kTruncated + "\n");
  EXPECT_EQ(archive_test::entryLines(inside.out), archive_test::entryLines(outside.out));
  // Two empty listings would also be equal, so the count makes sure that there was something to
  // compare.
  EXPECT_EQ(archive_test::entryLines(inside.out).size(), 3u) << inside.out;
}

// The damaged sample: its directory is two bytes off and two of its local
// headers lost bytes; every other member is read whole from its header.
TEST(ZipSalvage, TheDamagedSampleGivesEveryMemberWithAnIntactHeader) {
  const fs::path damaged = kSamples / "GO.ZIP";
  if (!fs::exists(damaged)) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  Opened opened = open(readWhole(damaged));
  ASSERT_NE(opened.reader, nullptr) << opened.failure;
  EXPECT_EQ(opened.failure, kDamaged);
  EXPECT_EQ(paths(*opened.reader),
            (std::vector<std::string>{"GO.C", "GO.H", "GO.PRJ", "GOCOUNT.PAS", "GOFILER.C", "GOFILER.H", "GOFONT.COM",
                                      "GOTEST.TXT", "GOUTIL.H", "KORS_01A.GO", "KORS_01B.GO", "KORS_01C.GO",
                                      "KORS_01D.GO"}));
  for (size_t i = 0; i < opened.reader->members().size(); ++i) {
    SCOPED_TRACE(opened.reader->members()[i].path);
    Extraction got = opened.reader->extract(i, kLimit);
    EXPECT_EQ(got.failure, "");
    // The test has no copy of the sample's contents, so it holds the data against the size that
    // the member itself states.
    EXPECT_EQ(static_cast<int64_t>(got.bytes.size()), opened.reader->members()[i].size);
  }
}

TEST(ZipVolumeLabel, ALabelIsNoMemberAndNothingIsSaid) {
  struct Case {
    // The system in the entry's "version made by" field. It decides whether the low byte of the
    // external attributes can be read as DOS attributes.
    uint8_t madeOn;
    uint32_t attributes;
    bool label;
  };
  // 0x08 is the DOS volume label bit and 0x20 the archive bit, so 0x28 is a label with both set.
  // The last case, 0x20 alone on MS-DOS, is an ordinary file and stays a member even though it is
  // empty.
  const Case cases[] = {
      {0, 0x08, true},    // MS-DOS
      {0, 0x28, true},    // with the archive bit
      {11, 0x08, true},   // NTFS
      {3, 0x08, false},   // Unix: no DOS attributes there
      {0, 0x20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.madeOn) + " " + std::to_string(c.attributes));
    ZipMember label = stored("#GU#AD#VRC#", "");
    label.madeOn = c.madeOn;
    label.externalAttributes = c.attributes;
    Opened opened = open(zipArchive({label, stored("A.EXE", program())}));
    ASSERT_NE(opened.reader, nullptr) << opened.failure;
    EXPECT_EQ(opened.failure, "");
    const std::vector<std::string> expected =
        c.label ? std::vector<std::string>{"A.EXE"} : std::vector<std::string>{"#GU#AD#VRC#", "A.EXE"};
    EXPECT_EQ(paths(*opened.reader), expected);
    // The program is last in both outcomes, at index 0 when the label is dropped and at 1 when it
    // is kept. Reading it shows that leaving out an entry does not shift the others' data.
    Extraction got = opened.reader->extract(opened.reader->members().size() - 1, kLimit);
    EXPECT_TRUE(textOf(got.bytes) == program());
  }
  // In a listing: the program, and no line on standard error.
  support::TempTree tree("ZV");
  ZipMember label = stored("#GU#AD#VRC#", "");
  label.externalAttributes = 0x08;
  archive_test::writeWhole(tree.path("L.ZIP"), zipArchive({label, stored("A.EXE", program())}));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("A.EXE"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("#GU#AD"), std::string::npos) << run.out;
}

const char* const kShared = "data shared with another member";

TEST(ZipSharedData, OnlyTheFirstEntryOfSharedDataIsRead) {
  const std::string a = program(1), b = program(2);
  // Copies of the directory entry of member 0 under other names.
  auto copyOf = [&](const std::string& name, const ZipMember& of) {
    ZipMember copy = of;
    copy.name = name;
    // The directory entry then points to the local header at the start of the archive. This works
    // as a copy of `of` only while `of` is the first member and nothing stands before it.
    copy.statedOffset = 0;
    return copy;
  };
  const ZipMember first = stored("A.EXE", a, 8);
  // An entry whose local header lies inside a later entry's stored data.
  const std::string inner = zipArchive({stored("IN.EXE", b)});
  // X.EXE and IN.EXE hold the same data, so X.EXE still gives what the test expects when it is
  // read through IN.EXE's local header.
  ZipMember insider = stored("X.EXE", b);
  // X.EXE's own local header, its 5-byte name and its data, which is where OUTER.ZIP's header
  // starts. Another 30 bytes and the 9 of "OUTER.ZIP" lead to the first local header inside it:
  // with 1,000 bytes of data, 1,035 and then 1,074.
  const size_t insiderOwn = 30 + 5 + b.size();
  insider.statedOffset = static_cast<int64_t>(insiderOwn + 30 + 9);  // into OUTER.ZIP's data
  ZipMember huge = stored("HUGE.EXE", a);
  // 52,428,800 bytes. If this range counted as taken, B.EXE and C.EXE behind it would be marked as
  // shared.
  huge.statedPacked = 50 << 20;  // runs past the end: never read, so it shares nothing
  struct Case {
    const char* what;
    std::vector<ZipMember> members;
    std::vector<std::string> unreadable;  // by directory entry
  };
  // The second case settles which entry counts as first: X.EXE is read and OUTER.ZIP refused
  // because of their order in the directory, although OUTER.ZIP's data begins earlier in the file.
  const Case cases[] = {
      {"three entries at one member", {first, copyOf("B.EXE", first), copyOf("C.EXE", first)}, {"", kShared, kShared}},
      {"the first in the directory is the later in the file",
       {insider, stored("OUTER.ZIP", inner), stored("C.EXE", a)}, {"", kShared, ""}},
      {"data past the end shares nothing", {huge, stored("B.EXE", b), stored("C.EXE", a)}, {"", "", ""}},
      {"no sharing", {first, stored("B.EXE", b), stored("C.EXE", a)}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = open(zipArchive(c.members));
    ASSERT_NE(opened.reader, nullptr) << opened.failure;
    EXPECT_EQ(opened.failure, "");
    ASSERT_EQ(opened.reader->members().size(), c.unreadable.size());
    for (size_t i = 0; i < c.unreadable.size(); ++i) {
      EXPECT_EQ(opened.reader->members()[i].unreadable, c.unreadable[i]) << i;
    }
    Extraction got = opened.reader->extract(0, kLimit);
    // Fails to extract for HUGE.EXE and for no other first member. The fault shows up here and not
    // in `unreadable`, which is empty for it above.
    EXPECT_EQ(got.failure == "", c.members[0].name != "HUGE.EXE") << got.failure;
    if (got.failure.empty()) {
      EXPECT_TRUE(textOf(got.bytes) == c.members[0].data);
    }
  }
}

// Many entries over one member: the tree reads it once and names each
// other entry on standard error.
TEST(ZipSharedData, TheTreeReadsSharedDataOnce) {
  std::vector<ZipMember> members = {stored("P.EXE", program(), 8)};
  for (int i = 1; i < 300; ++i) {
    // A copy and not a reference, since push_back may move the vector's elements.
    ZipMember copy = members[0];
    copy.name = "P" + std::to_string(i) + ".EXE";
    // With 299 such entries and the first, the archive lists 300 members over one piece of data,
    // hence the 299 in the message below.
    copy.statedOffset = 0;
    members.push_back(copy);
  }
  support::TempTree tree("ZS");
  archive_test::writeWhole(tree.path("S.ZIP"), zipArchive(members));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(archive_test::entryLines(run.out).size(), 1u) << run.out;
  // One fault of the archive, said once.
  EXPECT_EQ(run.err, "paksniff: " + tree.root() + "/S.ZIP: 299 members share the data of another member and are not read\n");
}

// A size stated far beyond the data costs no more memory than the data.
TEST(ZipMemory, AStatedSizeBeyondTheDataSizesNoOutput) {
  const std::string data = archive_test::noise(600, 4);
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    ZipMember lie = stored("LIE.EXE", data, method);
    // 4,294,967,280, close to the top of 32 bits but not 0xFFFFFFFF, which in ZIP means that the
    // real size is in a ZIP64 field. So it is taken as the size itself.
    lie.statedSize = 0xFFFFFFF0;
    Opened opened = open(zipArchive({lie}));
    ASSERT_NE(opened.reader, nullptr) << opened.failure;
    Extraction got = opened.reader->extract(0, kLimit);
    // The failure does not empty the result: the 600 bytes that were there are still handed over.
    EXPECT_EQ(got.failure, "compressed data cut short");
    EXPECT_TRUE(textOf(got.bytes) == data);
    // The capacity is what matters: space reserved from the stated size would not show in size().
    // 1 MiB leaves room for a buffer's normal growth over 600 bytes.
    EXPECT_LE(got.bytes.capacity(), size_t{1} << 20);
  }
}

}  // namespace
}  // namespace paksniff
