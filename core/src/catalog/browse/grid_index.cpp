/*
 * Answers where photos stand in a grid whose order stays fixed while verdicts and the filter
 * change. Each photo has a slot, and a set of visible slots turns a slot into a position by `rank`
 * and a position back into a slot by `select`. A second set marks the sections that show a photo.
 * It is derived from the first, so it has to be updated after it.
 */
#include "catalog/browse/grid_index.h"

#include <algorithm>

namespace vorlen::catalog {
namespace {

constexpr std::size_t max_timeline_bins = 4096;

// A majority is more than half of the decided photos: with two picks and two rejects, 2 * 2 > 4
// fails for both and the bin is mixed.
TimelineBin majority_of(const CullCounts& bin) {
  const auto has_majority = [&](CullState cull) { return 2 * bin[cull] > bin.decided(); };
  if (bin.decided() == 0) return TimelineBin::none;
  if (has_majority(CullState::pick)) return TimelineBin::pick;
  if (has_majority(CullState::reject)) return TimelineBin::reject;
  return has_majority(CullState::maybe) ? TimelineBin::maybe : TimelineBin::mixed;
}

}  // namespace

GridIndex::GridIndex(std::vector<ImageId> ids, std::vector<CullState> statuses,
                     std::vector<Section> sections, CullFilter filter)
    : ids_(std::move(ids)),
      statuses_(std::move(statuses)),
      sections_(std::move(sections)),
      filter_(filter) {
  slots_by_id_.reserve(ids_.size());
  for (std::uint32_t slot = 0; slot < ids_.size(); ++slot) {
    slots_by_id_.emplace_back(ids_[slot], slot);
    ++counts_[statuses_[slot]];
  }
  // `slot_of` does a binary search here, so the pairs must be in order of id before any lookup.
  std::ranges::sort(slots_by_id_);
  apply_filter();
}

void GridIndex::set_filter(CullFilter filter) {
  if (std::exchange(filter_, filter) != filter) apply_filter();
}

bool GridIndex::set_status(ImageId id, CullState cull) {
  const auto slot = slot_of(id);
  if (!slot || statuses_[*slot] == cull) return false;
  --counts_[std::exchange(statuses_[*slot], cull)];
  ++counts_[cull];
  visible_.set(*slot, filter_.shows(cull));
  if (!sections_.empty()) {
    // Finds the last section that starts at or before the slot: with starts 0, 5 and 9, slot 7
    // gives the one at 5. The first section must start at slot 0, or there is nothing to step back
    // to.
    const auto section = std::ranges::upper_bound(sections_, *slot, {}, &Section::first) - 1;
    visible_sections_.set(section - sections_.begin(), visible_in(*section) > 0);
  }
  return true;
}

std::optional<std::size_t> GridIndex::position_of(ImageId id) const {
  const auto slot = slot_of(id);
  if (!slot || !visible_.contains(*slot)) return std::nullopt;
  return visible_.rank(*slot);
}

std::vector<ImageId> GridIndex::ids_at(std::size_t offset, std::size_t limit) const {
  std::vector<ImageId> ids;
  const std::size_t end = std::min(offset + limit, visible_count());
  for (std::size_t position = offset; position < end; ++position) {
    ids.push_back(ids_[visible_.select(position)]);
  }
  return ids;
}

std::optional<GridIndex::Cell> GridIndex::reconcile(ImageId id) const {
  const auto slot = slot_of(id);
  if (!slot || visible_count() == 0) return std::nullopt;
  // For a hidden photo the rank is the position of the next visible one. With slots 0, 2 and 5
  // visible, slot 3 has rank 2, which is slot 5; slot 6 has rank 3, cut to 2.
  const std::size_t position = std::min(visible_.rank(*slot), visible_count() - 1);
  return Cell{ids_[visible_.select(position)], position};
}

std::vector<Section> GridIndex::visible_sections_page(std::size_t offset, std::size_t limit) const {
  std::vector<Section> page;
  const std::size_t end = std::min(offset + limit, visible_section_count());
  for (std::size_t ordinal = offset; ordinal < end; ++ordinal) {
    Section& section = page.emplace_back(sections_[visible_sections_.select(ordinal)]);
    // Counted while `first` is still a slot, since the next line turns it into a position.
    section.count = visible_in(section);
    section.first = visible_.rank(section.first);
  }
  return page;
}

Timeline GridIndex::timeline(std::size_t width) const {
  const std::size_t total = visible_count();
  std::vector<CullCounts> bins(std::min({width, total, max_timeline_bins}));
  Timeline timeline;
  std::size_t position = 0;
  for (const CullState cull : statuses_) {
    if (!filter_.shows(cull)) continue;
    ++timeline.counts[cull];
    // Spreads the positions evenly: ten visible photos in four bins fall 3, 2, 3 and 2.
    if (!bins.empty()) ++bins[position++ * bins.size() / total][cull];
  }
  for (const CullCounts& bin : bins) timeline.bins.push_back(majority_of(bin));
  return timeline;
}

bool GridIndex::same_visible_order(const GridIndex& other) const {
  return ids_ == other.ids_ && sections_ == other.sections_ && visible_ == other.visible_;
}

std::optional<std::size_t> GridIndex::slot_of(ImageId id) const {
  const auto found = std::ranges::lower_bound(slots_by_id_, std::pair(id, 0U));
  if (found == slots_by_id_.end() || found->first != id) return std::nullopt;
  return found->second;
}

std::size_t GridIndex::visible_in(const Section& section) const {
  return visible_.rank(section.first + section.count) - visible_.rank(section.first);
}

void GridIndex::apply_filter() {
  std::vector<bool> photos;
  for (const CullState cull : statuses_) photos.push_back(filter_.shows(cull));
  visible_ = RankSet(std::move(photos));

  std::vector<bool> sections;
  for (const Section& section : sections_) sections.push_back(visible_in(section) > 0);
  visible_sections_ = RankSet(std::move(sections));
}

}  // namespace vorlen::catalog
