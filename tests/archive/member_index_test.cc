// The member index: stored paths to a tree of directories and files.
#include "platform/archive/member_index.h"

#include <gtest/gtest.h>

namespace paksniff {
namespace {

// Every node as "path" (files) or "path/" (directories), each with the
// member it stands for after '=' (-1 for a directory made for a path).
std::string drawn(const MemberIndex& index) {
  std::string out;
  // Starts at 1 because node 0, the root, belongs to no stored path and appears in no expected
  // tree.
  for (size_t n = 1; n < index.nodes().size(); ++n) {
    const MemberNode& node = index.nodes()[n];
    out += index.path(static_cast<int>(n)) + (node.directory ? "/" : "") + "=" +
           std::to_string(node.member) + "\n";
  }
  return out;
}

TEST(MemberIndex, PathsMakeTheTreeTheyName) {
  struct Stored {
    const char* path;
    bool directory;
  };
  struct Case {
    const char* what;
    std::vector<Stored> members;
    // What drawn() must give, in node order rather than member order: "D/" comes before "D/X.COM"
    // though it is member 1, since adding "D/X.COM" as member 0 had already made its node.
    const char* tree;
    // Compared whole and in order, so an empty list means that no problem may be reported. The
    // path is the one stored, "./X.EXE" and not "X.EXE".
    std::vector<std::string> problems;  // "path: what"
  };
  const Case cases[] = {
      {"files and made directories", {{"A.EXE", false}, {"GAMES\\KEEN\\K.EXE", false}},
       "A.EXE=0\nGAMES/=-1\nGAMES/KEEN/=-1\nGAMES/KEEN/K.EXE=1\n", {}},
      {"a stored directory takes its node", {{"D/X.COM", false}, {"D/", true}},
       "D/=1\nD/X.COM=0\n", {}},
      {"no way out", {{"../../UP.EXE", false}, {"/ABS.EXE", false}, {"./A//B.EXE", false}},
       "UP.EXE=0\nABS.EXE=1\nA/=-1\nA/B.EXE=2\n", {}},
      {"no name", {{"/", false}, {"..", false}, {"OK", false}}, "OK=2\n",
       {"/: member without a name", "..: member without a name"}},
      {"a second of one name", {{"X.EXE", false}, {"./X.EXE", false}}, "X.EXE=0\n",
       {"./X.EXE: a second member of this name"}},
      {"a file a later path takes as a directory", {{"P", false}, {"P/Q.EXE", false}},
       "P/=-1\nP/Q.EXE=1\n", {"P: a member of the name of a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemberIndex index;
    std::vector<IndexProblem> problems;
    // The order of adding matters: the first "X.EXE" keeps its node and the second is refused.
    // Members refused still use up their number, so "OK" after two nameless ones is member 2.
    for (size_t m = 0; m < c.members.size(); ++m) {
      index.add(static_cast<int>(m), c.members[m].path, c.members[m].directory, problems);
    }
    EXPECT_EQ(drawn(index), c.tree);
    std::vector<std::string> said;
    for (const IndexProblem& p : problems) said.push_back(p.path + ": " + p.what);
    EXPECT_EQ(said, c.problems);
    // A name that is not there gives -1, never a node number.
    EXPECT_EQ(index.child(0, "nothing"), -1);
  }
}

}  // namespace
}  // namespace paksniff
