#pragma once

#include "handoff/plan/recipe.h"
#include "handoff/plan/records.h"

// Decides, photo by photo, what a hand-off writes and under which names. It touches neither the
// disk nor the catalog, and the same input always gives the same plan.
namespace vorlen::handoff {

enum class StatusFilter { picks, picks_and_maybe, all };
// Which files of a photo a package takes. `smart` is the image, and the RAW where it is to be kept.
enum class Variant { both, raw, jpeg, smart };
// Whose sidecar to pass on when a photo has one already.
enum class ExistingXmp { keep_source_raw, keep_source_primary, use_generated };

// A sidecar beside each proprietary RAW.
struct LightroomXmp {};

// Copies of the originals, in a chosen folder or the shoot's Selects.
struct PackageOptions {
  Naming naming = OriginalName{};
  bool embed_xmp = false;
  bool generic_sidecar = false;  // Also for photos without a proprietary RAW.
  std::optional<ExistingXmp> existing_xmp = {};
};

using Target = std::variant<LightroomXmp, PackageOptions, Recipe>;

struct PlanConfig {
  Target target;
  StatusFilter status = StatusFilter::picks;
  Variant variant = Variant::both;
};

using PlanError = std::variant<NameError, RecipeError>;

struct PhotoPlan {
  std::vector<PlannedOutput> outputs;
  std::vector<Note> notes;
  std::int64_t photo_id = 0;
  Disposition disposition;
  std::uint16_t rotation = 0;
  std::optional<Verdict> verdict;
};

class Planner {
 public:
  static Result<Planner, PlanError> create(PlanConfig config);

  // Every problem is the photo's disposition. Only a planned photo reserves names.
  PhotoPlan plan_photo(const Photo& photo, NameReservations& reservations) const;

 private:
  explicit Planner(PlanConfig config) : config_(std::move(config)) {}

  PlanConfig config_;
};

// The counts of a prepared hand-off.
struct Summary {
  std::vector<std::pair<std::int64_t, Disposition>> examples;  // The first 25 skipped or blocked.
  std::uint64_t selected = 0;
  std::uint64_t filtered_out = 0;
  std::uint64_t planned = 0;
  std::uint64_t rotated = 0;
  std::uint64_t skipped = 0;
  std::uint64_t blocked = 0;
  std::uint64_t copies = 0;
  std::uint64_t embedded = 0;
  std::uint64_t sidecars = 0;
  std::uint64_t source_sidecars = 0;
  std::uint64_t renditions = 0;
  std::uint64_t bytes = 0;
  std::uint64_t collision_renames = 0;
  std::uint64_t existing_sidecar_skips = 0;
  std::uint64_t name_conflict_skips = 0;
  std::uint64_t verdict_mismatches = 0;
  std::uint64_t explicit_outside_filter = 0;
  std::uint64_t jpeg_only_limitations = 0;

  void absorb(const PhotoPlan& plan);
};

}  // namespace vorlen::handoff
