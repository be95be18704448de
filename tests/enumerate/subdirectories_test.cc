/*
 * Checks scanSubdirectories, which appends the subdirectories of one node to a work list that the
 * caller walks from the front. The node scanned is itself an element of that list, and one call
 * goes down a single level, so a whole tree takes a loop over the growing list. The tests fix
 * which directories are admitted, the order they join in and the longest path allowed.
 */
#include "enumerate/subdirectories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

std::vector<std::string> paths(const std::deque<DirNode>& list) {
  std::vector<std::string> result;
  for (const DirNode& n : list) result.push_back(n.path);
  return result;
}

TEST(ScanSubdirectories, DirectoryWithoutSubdirectoriesAddsNothing) {
  VirtualPlatform vp;
  vp.addFile("C:\\T\\A.COM", "x");
  std::deque<DirNode> work{{"C:\\T\\"}};
  scanSubdirectories(vp, work.front(), work);
  EXPECT_EQ(paths(work), (std::vector<std::string>{"C:\\T\\"}));
  // A directory that does not exist leaves the list as it was, with its own node still in it.
  std::deque<DirNode> missing{{"C:\\NONE\\"}};
  scanSubdirectories(vp, missing.front(), missing);
  EXPECT_EQ(missing.size(), 1u);
}

// The attribute has to be the directory bit alone: one extra bit, even archive, keeps a directory
// out.
TEST(ScanSubdirectories, AdmitsOnlyPlainDirectories) {
  VirtualPlatform vp;
  vp.addDirectory("C:\\T\\ARC", attr::directory | attr::archive);
  vp.addDirectory("C:\\T\\RO", attr::directory | attr::readOnly);
  vp.addDirectory("C:\\T\\HID", attr::directory | attr::hidden);
  vp.addDirectory("C:\\T\\SYS", attr::directory | attr::system);
  vp.addDirectory("C:\\T\\OK");
  vp.addFile("C:\\T\\FILE", "x", 0);
  vp.addFile("C:\\T\\ARCHIVED", "x", attr::archive);
  vp.addDirectory("C:\\T\\ARC\\BELOW");
  std::deque<DirNode> work{{"C:\\T\\"}};
  scanSubdirectories(vp, work.front(), work);  // "." and ".." are in C:\T too
  EXPECT_EQ(paths(work), (std::vector<std::string>{"C:\\T\\", "C:\\T\\OK\\"}));
}

TEST(ScanSubdirectories, AppendsBehindTheLastNodeBreadthFirst) {
  VirtualPlatform vp;
  // The search gives host byte order: the host name a (A) comes after B.
  vp.addDirectory("C:\\T\\B");
  vp.addDirectory("C:\\T\\a");
  vp.addDirectory("C:\\T\\A\\A1");
  vp.addDirectory("C:\\T\\B\\B1");
  std::deque<DirNode> work{{"C:\\T\\"}};
  // size() is read again on each pass, so nodes appended during the walk are scanned too. work[i]
  // stays a valid reference while the list grows because push_back on a deque does not move its
  // elements; a vector could reallocate under it.
  for (size_t i = 0; i < work.size(); ++i) scanSubdirectories(vp, work[i], work);
  EXPECT_EQ(paths(work), (std::vector<std::string>{"C:\\T\\", "C:\\T\\B\\", "C:\\T\\A\\",
                                                   "C:\\T\\B\\B1\\", "C:\\T\\A\\A1\\"}));
}

TEST(ScanSubdirectories, PathsUpTo255CharactersOnly) {
  VirtualPlatform vp;
  // "C:\" and 29 components of 8 characters with their '\': 3 + 29 * 9 = 264.
  std::string deep = "C:\\";
  while (deep.size() + 9 <= 246) deep += "ABCDEFGH\\";
  // The loop stops after 27 components, 3 + 27 * 9 = 246, which leaves room for exactly eight
  // characters and the closing '\' that counts towards the limit.
  ASSERT_EQ(deep.size(), 246u);
  vp.addDirectory(deep + "12345678");  // 246 + 9 = 255: admitted
  vp.addDirectory(deep + "1234567.9");  // 256: too long, not walked
  std::deque<DirNode> work{{deep}};
  scanSubdirectories(vp, work.front(), work);
  EXPECT_EQ(paths(work), (std::vector<std::string>{deep, deep + "12345678\\"}));
}

}  // namespace
}  // namespace paksniff
