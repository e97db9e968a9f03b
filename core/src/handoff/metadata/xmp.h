#pragma once

#include "handoff/plan/model.h"
#include "preview/containers/orientation.h"

// The packet in which a photo's verdict, rotation and keywords travel to an editor.
namespace vorlen::handoff {

// The user's mapping for newly planned Lightroom jobs. Other targets retain `five_stars`.
NAMED_ENUM(RatingMapping, flag_only, one_star, five_stars, label_only);

struct SidecarFields {
  std::vector<std::string> keywords = {};
  preview::Orientation orientation = preview::Orientation::unknown;  // Then none is written.
  std::optional<Verdict> verdict = {};
};

std::string encode_xmp(const SidecarFields& fields, RatingMapping mapping);

// Trimmed, fit for XML, sorted, and each only once.
std::vector<std::string> normalize_keywords(const std::vector<std::string>& keywords);

// `orientation` and then a clockwise turn. Nothing unless `degrees` is 0, 90, 180 or 270.
std::optional<preview::Orientation> turned(preview::Orientation orientation, int degrees);

}  // namespace vorlen::handoff
