/*
 * Fills a fixed JSON plan with two values: the token is serialized, so it brings its own quotes,
 * while `status` is placed between quotes as it stands.
 */
#include "bench/handoff_plan.h"

#include <fmt/core.h>

namespace vorlen::bench {

std::string library_package_plan(const json::Value& destination_token, std::string_view status) {
  return fmt::format(
      R"({{"scope": {{"kind": "library"}}, "target": "package", "destination_token": {},
          "variant": "both", "status": "{}", "rating_mapping": "five_stars",
          "write_xmp_next_to_originals": false,
          "package": {{"embed_xmp": false, "generic_sidecar": false}}}})",
      json::to_text(destination_token), status);
}

}  // namespace vorlen::bench
