#pragma once

#include "base/clock.h"
#include "catalog/store/lease.h"
#include "files/protected_library.h"

namespace vorlen::library {

// What opening and creating a library need to know of the world around them.
struct Env {
  catalog::AppIdentity identity;
  std::optional<Path> config_dir = {};  // The application's own folder.
  std::optional<Path> data_dir = {};    // Where all applications keep their data, 1.3 among them.
  files::ProtectedLibrary protected_library = {};

  // For one look at a drive that may not answer, and for all of them before a library opens.
  Duration look_limit = std::chrono::milliseconds(750);
  Duration open_deadline = std::chrono::seconds(5);

  std::optional<Path> config_file(std::string_view name) const {
    return config_dir ? std::optional(*config_dir / name) : std::nullopt;
  }
};

}  // namespace vorlen::library
