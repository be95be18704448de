// A subdirectory that loops back (a bind mount of an ancestor) is never
// reported, so every walk ends; a directory reachable twice without a loop is.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "host_test_tree.h"
#include "shared/types.h"

namespace paksniff {
namespace {

constexpr int kNoMounts = 77;

TEST(HostLoop, LoopingSubdirectoryIsNotReported) {
  testing::TempTree tree;
  tree.dir("a/loop");
  tree.dir("a/self");
  tree.dir("real");
  tree.file("real/x.com");
  tree.dir("b/again");
  std::string dos = testing::dosPathOf(tree.root());
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  testing::ChildEnd end = testing::inChild([&] {
    // In a mount namespace of its own, so nothing outlives the child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(tree.root().c_str(), tree.path("a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(tree.path("a").c_str(), tree.path("a/self").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(tree.path("real").c_str(), tree.path("b/again").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return kNoMounts;
    }
    auto host = testing::hostWithArgs({});
    std::string names;
    for (const char* dir : {"A\\", "B\\", "B\\AGAIN\\"}) {
      auto search = host->findFirst(dos + dir + "*.*", attr::directory);
      FindEntry entry;
      while (search->next(entry)) names += entry.name + " ";
      names += "| ";
    }
    write(result[1], names.data(), names.size());
    return 0;
  });
  close(result[1]);
  char buffer[256];
  ssize_t n = read(result[0], buffer, sizeof buffer);
  close(result[0]);
  if (end.status == kNoMounts) GTEST_SKIP() << "bind mounts are not allowed here";
  ASSERT_EQ(end.status, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), ". .. | . .. AGAIN | . .. X.COM | ");
}

}  // namespace
}  // namespace paksniff
