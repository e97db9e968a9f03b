#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/browse/rank_set.h"
#include "catalog/store/cull_state.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::catalog {

// Which verdicts the grid shows.
struct CullFilter {
  std::optional<CullState> only;
  bool hide_rejects = false;

  bool shows(CullState cull) const {
    return only.value_or(cull) == cull && !(hide_rejects && cull == CullState::reject);
  }
  bool operator==(const CullFilter&) const = default;
};

// A run of photos under one heading: of one shoot and scene, and all dated or all undated.
struct Section {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> shoot_uid;
  std::optional<std::string> scene_uid;
  std::size_t first = 0;
  std::size_t count = 0;
  std::optional<std::int64_t> from;  // Capture times.
  std::optional<std::int64_t> to;

  bool operator==(const Section&) const = default;
};

// The verdict that most of a stretch's decided photos have. The numbers are the interface's, and
// are not those of `CullState`.
enum class TimelineBin : std::uint8_t { none, pick, reject, maybe, mixed };

struct Timeline {
  std::vector<TimelineBin> bins;
  CullCounts counts;  // Of the visible photos.
};

// The order of every logical photo in a scope, held in memory so that any stretch of the grid is
// found at once. The order is fixed; verdicts and the filter change in place. A position counts
// visible photos only.
class GridIndex {
 public:
  struct Cell {
    ImageId id = 0;
    std::size_t position = 0;

    bool operator==(const Cell&) const = default;
  };

  // One verdict for each id. The sections, if any, cover all of them.
  GridIndex(std::vector<ImageId> ids, std::vector<CullState> statuses,
            std::vector<Section> sections, CullFilter filter);

  std::size_t visible_count() const { return visible_.count(); }
  std::size_t visible_section_count() const { return visible_sections_.count(); }
  // Of all photos, whatever the filter.
  const CullCounts& counts() const { return counts_; }

  void set_filter(CullFilter filter);
  // Answers whether the index holds the photo and had another verdict for it.
  bool set_status(ImageId id, CullState cull);

  std::optional<std::size_t> position_of(ImageId id) const;
  // As many as there are from `offset` on, up to `limit`.
  std::vector<ImageId> ids_at(std::size_t offset, std::size_t limit) const;
  // The photo if it is visible, else the next that is, else the last.
  std::optional<Cell> reconcile(ImageId id) const;
  // The sections that show a photo, with `first` and `count` in visible photos.
  std::vector<Section> visible_sections_page(std::size_t offset, std::size_t limit) const;
  // At most `width` bins, at most one for each photo, and never more than 4,096.
  Timeline timeline(std::size_t width) const;

  bool same_visible_order(const GridIndex& other) const;

  // Every photo in order, visible or not, with its verdict, and the sections over them.
  const std::vector<ImageId>& ids() const { return ids_; }
  const std::vector<CullState>& statuses() const { return statuses_; }
  const std::vector<Section>& sections() const { return sections_; }

 private:
  // A slot is a place in the order, visible or not.
  std::optional<std::size_t> slot_of(ImageId id) const;
  std::size_t visible_in(const Section& section) const;
  void apply_filter();

  std::vector<ImageId> ids_;
  std::vector<CullState> statuses_;
  std::vector<std::pair<ImageId, std::uint32_t>> slots_by_id_;
  std::vector<Section> sections_;
  CullCounts counts_;
  CullFilter filter_;
  RankSet visible_;
  RankSet visible_sections_;
};

}  // namespace vorlen::catalog
