#pragma once

#include "handoff/plan/planner.h"
#include "handoff/plan/snapshot.h"
#include "handoff/writer/manifest.h"

namespace vorlen::handoff {

struct Binding {
  std::map<std::uint64_t, Token> adjacent_tokens = {};  // By the members' folder keys.
  std::optional<Token> primary_token = {};
  std::optional<PresetRef> preset = {};  // Its saved crop is the photo's own.
  std::optional<RatingMapping> rating_mapping = {};
};

// Turns a photo's plan into outputs that can be written without asking the catalog again: each with
// its destination, its stamped source and its finished XMP. They are numbered from `first_seq`.
WriterResult<WriterGroup> bind_photo_plan(const Snapshot& snapshot, PhotoPlan plan,
                                          const Binding& binding, const files::LibraryRoots& roots,
                                          std::int64_t first_seq);

}  // namespace vorlen::handoff
