// The members of an archive as a tree of directories and files, by their
// stored paths: '/' and '\' separate components, empty ones, "." and ".."
// are dropped (no path leads out of its archive), and a directory named by
// a path but not stored is made for it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace paksniff {

struct MemberNode {
  std::string name;
  int parent = -1;
  int member = -1;  // the member a file (or a stored directory) stands for
  bool directory = true;
  std::map<std::string, int> children;  // host byte order
};

// What a member's place met: the path it concerns, within the archive, and
// what is wrong.
struct IndexProblem {
  std::string path;
  std::string what;
};

class MemberIndex {
 public:
  MemberIndex() : nodes_(1) {}

  // Places member `member` at `path`; false when it has no place (no name,
  // or a second member of one name), with what was met in `problems`.
  bool add(int member, const std::string& path, bool directory, std::vector<IndexProblem>& problems);

  const std::vector<MemberNode>& nodes() const { return nodes_; }  // nodes()[0] is the root
  // The child `name` of `node`; -1 when there is none.
  int child(int node, const std::string& name) const;
  // The path of `node` from the root, '/' between components.
  std::string path(int node) const;

 private:
  std::vector<MemberNode> nodes_;
};

// The components of a member path.
std::vector<std::string> pathComponents(const std::string& path);

}  // namespace paksniff
