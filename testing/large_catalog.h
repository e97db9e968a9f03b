#pragma once

#include <string>
#include <vector>

#include "base/sqlite/connection.h"
#include "files/descriptor.h"

namespace vorlen::testing {

constexpr std::int64_t photos_per_generated_shoot = 1000;

// Fills an empty catalog with a library as a working photographer's would look, the same on every
// run: `photos` logical photos in shoots of a thousand, or of `per_shoot`, a fifth of them RAW+JPEG
// pairs, from a few cameras and lenses, with bursts, a third decided and a few undated. No files
// are made.
//
// The photos have the ids 1 to `photos`, in order of capture. The JPEG of a pair comes later.
void generate_catalog(sqlite::Connection& db, std::int64_t photos, const Path& root = "/photos",
                      std::int64_t per_shoot = photos_per_generated_shoot);

// Writes a small original for every file of a generated catalog below `root` (the root it was
// generated with), and records each one's size and fingerprint, so that work that looks at the
// originals finds them as they were imported.
void write_generated_originals(sqlite::Connection& db, const Path& root);
// The same for the files of the shoots with `shoot_ids` alone, each below its own root's path,
// for a library too large to write whole.
void write_generated_originals_of(sqlite::Connection& db,
                                  const std::vector<std::int64_t>& shoot_ids);

// Shoots count from 0, in the order of their photos.
std::string generated_shoot_uid(std::int64_t number);

}  // namespace vorlen::testing
