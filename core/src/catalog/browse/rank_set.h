#pragma once

#include <cstdint>
#include <vector>

namespace vorlen::catalog {

// A set of positions below a fixed bound that can be changed, counted and indexed in logarithmic
// time. It is a Fenwick tree over one flag for each position.
class RankSet {
 public:
  RankSet() = default;
  explicit RankSet(std::vector<bool> flags);

  std::size_t count() const { return rank(flags_.size()); }
  bool contains(std::size_t position) const { return flags_[position]; }
  // How many members lie before `position`.
  std::size_t rank(std::size_t position) const;
  // The member with this rank, which must be below `count()`.
  std::size_t select(std::size_t rank) const;

  void set(std::size_t position, bool member);

  bool operator==(const RankSet& other) const { return flags_ == other.flags_; }

 private:
  std::vector<bool> flags_;
  std::vector<std::uint32_t> nodes_;  // Counted from 1.
};

}  // namespace vorlen::catalog
