/*
 * Builds the tree one member at a time in a flat vector whose nodes refer to each other by index,
 * with the unnamed root at 0. Adding splits the stored path and walks down from the root, making
 * the nodes it lacks; lookups then follow the same indices. Nodes are appended and not removed, so
 * an index stays good as the tree grows.
 */
#include "platform/archive/member_index.h"

namespace paksniff {

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() {
    // ".." is dropped, not resolved: "a/../b" gives "a", "b".
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return parts;
}

bool MemberIndex::add(int member, const std::string& path, bool directory,
                      std::vector<IndexProblem>& problems) {
  const std::vector<std::string> parts = pathComponents(path);
  if (parts.empty()) {
    if (!directory) problems.push_back({path, "member without a name"});
    return false;
  }
  int at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    auto found = nodes_[at].children.find(parts[i]);
    if (found != nodes_[at].children.end()) {
      const int existing = found->second;
      if (last) {
        if (directory && nodes_[existing].directory) {
          // A directory made for an earlier path takes its stored member here; a repeated one
          // keeps the first.
          if (nodes_[existing].member < 0) nodes_[existing].member = member;
          return true;
        }
        problems.push_back({path, "a second member of this name"});
        return false;
      }
      if (!nodes_[existing].directory) {
        // A file of the name a later path takes as a directory.
        problems.push_back({this->path(existing), "a member of the name of a directory"});
        // The earlier file loses its place though its own add returned true: after "a", adding
        // "a/b" leaves "a" with member -1.
        nodes_[existing].directory = true;
        nodes_[existing].member = -1;
      }
      at = existing;
      continue;
    }
    MemberNode node;
    node.name = parts[i];
    node.parent = at;
    node.directory = !last || directory;
    node.member = last ? member : -1;
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(node));
    // The parent is reached by index again, as push_back may have moved the nodes.
    nodes_[at].children.emplace(parts[i], index);
    at = index;
  }
  return true;
}

int MemberIndex::child(int node, const std::string& name) const {
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size()) return -1;
  const auto& children = nodes_[node].children;
  auto found = children.find(name);
  return found == children.end() ? -1 : found->second;
}

std::string MemberIndex::path(int node) const {
  std::vector<const std::string*> names;
  // Stops before the root, so node 0 gives an empty path.
  for (int n = node; n > 0; n = nodes_[n].parent) names.push_back(&nodes_[n].name);
  std::string text;
  for (size_t i = names.size(); i > 0; --i) {
    if (!text.empty()) text += '/';
    text += *names[i - 1];
  }
  return text;
}

}  // namespace paksniff
