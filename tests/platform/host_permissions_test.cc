// What the host's permissions do to the search and the open: a directory
// that may be entered but not read still resolves names typed in full, and
// an unreadable file fails its open. Run as an ordinary user; as root the
// checks drop to "nobody" in a forked child, since root may read anything.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_test_tree.h"
#include "shared/types.h"

namespace paksniff {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

std::string names(Platform& platform, const std::string& pattern, uint8_t mask) {
  std::string found;
  auto search = platform.findFirst(pattern, mask);
  FindEntry entry;
  while (search->next(entry)) found += entry.name + " ";
  return found;
}

TEST(HostPermissions, EnterableButUnreadableDirectoryAndUnreadableFile) {
  testing::TempTree tree;
  tree.file("locked/inner/x.com", "MZ");
  tree.file("secret.com", "MZ", 0000);
  chmod(tree.root().c_str(), 0755);
  chmod(tree.path("locked").c_str(), 0111);
  std::string dos = testing::dosPathOf(tree.root());
  testing::ChildEnd end = testing::inChild([&] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      return kCannotDrop;
    }
    auto host = testing::hostWithArgs({});
    // Each failed check is one bit of the exit status.
    int failed = 0;
    failed |= (names(*host, dos + "LOCKED\\INNER\\*.COM", 0) != "X.COM ") << 0;
    failed |= (names(*host, dos + "LOCKED\\*.*", attr::directory) != ". .. ") << 1;
    failed |= (testing::dosPathOf(tree.path("locked/inner")) != dos + "LOCKED\\INNER\\") << 2;
    failed |= (host->openRead(dos + "SECRET.COM") != nullptr) << 3;
    failed |= (host->fileAttributes(dos + "SECRET.COM") != std::optional<uint8_t>(33)) << 4;
    return failed;
  });
  if (end.status == kCannotDrop) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 0) << "bits of the failed checks";
}

}  // namespace
}  // namespace paksniff
