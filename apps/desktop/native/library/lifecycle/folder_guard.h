#pragma once

#include "native/library/lifecycle/env.h"
#include "native/library/lifecycle/library_error.h"

// The checks that a folder passes before it may hold a library. They change nothing in it.
namespace vorlen::library {

// Begins the name of whatever belongs to a library that is still being made.
constexpr std::string_view creating_prefix = ".vorlen-creating-";

struct GuardedFolder {
  files::Dir dir;
  Path path;  // Without links.
};

// Opens a folder that is on a local disk, clear of the protected library, and no part of a library
// being made.
LibraryResult<GuardedFolder> guard_folder(const Path& folder, const Env& env);
// Only the check against the protected library.
LibraryResult<void> guard_open(const GuardedFolder& folder, const Env& env);

enum class SideFiles { allowed, refused };

// SQLite and the backups follow links, so whatever has one of their names must be the real thing.
LibraryResult<void> sidecars_safe(const files::Dir& folder, SideFiles existing);

// Whether SQLite has any file beside the database `name`.
bool has_sidecar(const files::Dir& folder, std::string_view name);

}  // namespace vorlen::library
