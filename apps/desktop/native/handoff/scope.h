#pragma once

#include "base/json/union.h"

namespace vorlen::handoff {

struct ExplicitScope {
  std::vector<std::string> ids;  // Of logical photos.
};
JSON_RECORD(ExplicitScope, ids);

struct ShootScope {
  std::string shoot_uid;  // The shoot's stable `uid`, never its integer row id.
};
JSON_RECORD(ShootScope, shoot_uid);

struct LibraryScope {};

// Which photos a hand-off is about.
using HandoffScope = std::variant<ExplicitScope, ShootScope, LibraryScope>;
JSON_UNION(HandoffScope, tagged("kind"), explicit_, shoot, library);

}  // namespace vorlen::handoff
