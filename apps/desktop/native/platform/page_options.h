#pragma once

#include <optional>

#include "files/descriptor.h"
#include "native/platform/scheme.h"

namespace vorlen::platform {

struct PageOptions {
  // Answers the requests to the page's own origin.
  SchemeResponse (*serve_asset)(const SchemeRequest& request) = nullptr;
  // Where the page's own storage is kept; without one it lasts for this run only.
  std::optional<Path> storage_folder;
  // Lets WebDriver take control.
  bool automation = false;
};

}  // namespace vorlen::platform
