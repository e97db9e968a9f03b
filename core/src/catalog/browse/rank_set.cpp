/*
 * Keeps one flag for each position and, beside the flags, the partial sums of a Fenwick tree,
 * which must change together.
 */
#include "catalog/browse/rank_set.h"

#include <bit>

namespace vorlen::catalog {
namespace {

// How many positions a node sums up.
std::size_t span_of(std::size_t node) {
  // The lowest set bit: node 12, 0b1100, gives 4 and sums positions 8 to 11.
  return node & -node;
}

}  // namespace

RankSet::RankSet(std::vector<bool> flags) : flags_(std::move(flags)), nodes_(flags_.size() + 1) {
  for (std::size_t node = 1; node < nodes_.size(); ++node) {
    nodes_[node] += flags_[node - 1] ? 1 : 0;
    // A node is complete when the loop reaches it, so one pass builds the tree.
    if (const std::size_t parent = node + span_of(node); parent < nodes_.size()) {
      nodes_[parent] += nodes_[node];
    }
  }
}

std::size_t RankSet::rank(std::size_t position) const {
  std::size_t members = 0;
  for (std::size_t node = position; node > 0; node -= span_of(node)) members += nodes_[node];
  return members;
}

std::size_t RankSet::select(std::size_t rank) const {
  std::size_t position = 0;
  // Skips every block whose members all fit in the rank that is left. With flags 0, 1, 1, rank 1
  // skips two positions and lands on 2.
  for (std::size_t step = std::bit_floor(flags_.size()); step > 0; step /= 2) {
    if (position + step < nodes_.size() && nodes_[position + step] <= rank) {
      position += step;
      rank -= nodes_[position];
    }
  }
  return position;
}

void RankSet::set(std::size_t position, bool member) {
  // Without this return an unchanged flag would be counted again in the nodes.
  if (flags_[position] == member) return;
  flags_[position] = member;
  for (std::size_t node = position + 1; node < nodes_.size(); node += span_of(node)) {
    member ? ++nodes_[node] : --nodes_[node];
  }
}

}  // namespace vorlen::catalog
