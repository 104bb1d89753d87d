// print_tree: the tree drawn into the trace log, one node per line, the
// virtual root as "\" and below it each child list newest first, depth first.
// A child's prefix is its parent's base followed by "|-------", or by
// "+-------" for the last child; the base for a node's own children keeps
// its "|" (more siblings follow) or turns its "+" into a blank. The walk
// follows parent links, so it needs neither recursion nor memory; prefixes
// deeper than a log line can hold are cut, keeping the mark.
#include <cstring>

#include "common/trace.hpp"
#include "inode/tree_nodes.hpp"

namespace {
constexpr uint16_t kMarkWidth = 8;
constexpr uint16_t kPrefixMax = 992;  // a whole number of marks within one 999-character line
}  // namespace

void print_tree() {
  inode_node* root = node_of(0);
  if (root == nullptr) return;
  trace_printf("%s%s", "", "\\");

  char prefix[kPrefixMax];  // the bases of the levels above the current node
  char line[kPrefixMax + 1];
  uint32_t depth = 0;  // 0 for the drive nodes
  inode_node* node = first_child_of(root);
  while (node != nullptr) {
    bool last = node->next_sibling == nullptr;
    const char* mark = last ? "+-------" : "|-------";
    uint32_t at = depth * kMarkWidth;
    // Below the deepest level a line can show, the mark follows the cut base.
    uint32_t shown = at + kMarkWidth <= kPrefixMax ? at : kPrefixMax - kMarkWidth;
    std::memcpy(line, prefix, shown);
    std::memcpy(line + shown, mark, kMarkWidth);
    line[shown + kMarkWidth] = '\0';
    trace_printf("%s%s", line, node->name);
    if (at + kMarkWidth <= kPrefixMax) std::memcpy(prefix + at, last ? "        " : "|       ", kMarkWidth);

    if (node->first_child != 0) {
      ++depth;
      node = first_child_of(node);
      continue;
    }
    while (node != nullptr && node->next_sibling == nullptr) {
      if (depth == 0) {
        node = nullptr;
        break;
      }
      node = node_of(node->parent);
      --depth;
    }
    if (node != nullptr) node = node->next_sibling;
  }
}
