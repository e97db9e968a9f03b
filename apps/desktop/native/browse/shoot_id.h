#pragma once

#include "base/json/record.h"

namespace vorlen::browse {

struct ShootIdRequest {
  std::string shoot_id;  // The shoot's uid.
};
JSON_RECORD(ShootIdRequest, shoot_id);

}  // namespace vorlen::browse
