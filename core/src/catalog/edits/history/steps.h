#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalog/edits/bursts/choice.h"
#include "catalog/edits/history/row_change.h"
#include "catalog/edits/removal/removal.h"
#include "catalog/edits/rotation.h"

// The edits that can be undone. Each runs in one transaction and answers its own record.
namespace vorlen::catalog {

// The shoot in which the user works, or nothing for the whole library.
using HistoryScope = std::optional<std::string>;

// In the order of `Step::values`. Choosing a burst's best frame counts as a cull.
EXPORTED_ENUM(HistoryAction, "HistoryActionDto", cull, rotate, remove);

struct BurstChoiceChange {
  std::string group_uid;
  Change<std::optional<bursts::BurstChoice>> choice;
};

struct Step {
  std::vector<ImageId> ids;  // The logical photos concerned.
  std::variant<Change<Rows<CullValue>>, Change<Rows<RotationValue>>, Removal> values;
  std::optional<BurstChoiceChange> burst = {};
  bool changed = true;

  HistoryAction action() const { return static_cast<HistoryAction>(values.index()); }
};

Edited<Step> cull_step(sqlite::Connection& db, ImageIds ids, CullState cull,
                       const HistoryScope& scope);
Edited<Step> rotate_step(sqlite::Connection& db, ImageIds ids, Turn turn,
                         const HistoryScope& scope);
Edited<Step> remove_step(sqlite::Connection& db, ImageIds ids);
// Picks one frame of a burst and rejects the others. The chosen one comes first in `ids`.
Edited<Step> choose_burst_step(sqlite::Connection& db, std::int64_t burst_id, ImageId chosen,
                               const HistoryScope& scope);

// Undoes or redoes a step, which is then ready to go the other way. `revision_conflict` means that
// it never can be, since the catalog no longer holds what the step left.
Edited<void> restore_step(sqlite::Connection& db, Step& step, Direction direction,
                          const HistoryScope& scope);

}  // namespace vorlen::catalog
