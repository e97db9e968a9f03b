#pragma once

#include <span>

#include "base/sqlite/connection.h"
#include "catalog/store/edit_error.h"
#include "catalog/store/image_source.h"
#include "files/digest.h"
#include "files/library_roots.h"
#include "import/exif/same_photo.h"

namespace vorlen::handoff {

// The bring-in's rule of the same photo is the hand-off's.
using import::imported_facts;
using import::ImportedFacts;
using import::is_same_photo;
using import::same_photo_facts;

// An original as the catalog holds it, to be taken in as another program left it.
struct CataloguedOriginal {
  std::int64_t id = 0;
  std::string uid;
  std::int64_t root_id = 0;
  std::string relative_path;
  std::optional<std::int64_t> size;
  std::optional<std::string> quick_fp;
  ImportedFacts facts;
};

// Those of `ids` that are in the catalog, with a file below a root.
Result<std::vector<CataloguedOriginal>, catalog::QueryError> catalogued_originals(
    sqlite::Connection& db, std::span<const std::int64_t> ids);

// A file as another program left it.
struct EditedOriginal {
  files::Digest digest;     // Of what it holds now, read whole.
  std::uint32_t width = 0;  // Of its picture now; 0 when unknown.
  std::uint32_t height = 0;
};

// What the file holds now, if it is the same photo edited in place since the catalog took it in;
// none if it cannot be read, is another photo, or is as the catalog has it.
std::optional<EditedOriginal> edited_original(const files::LibraryRoots& roots,
                                              const CataloguedOriginal& original);

// Takes in the photo's file as it is now: its size, fingerprint and hash, which the hand-off, the
// trash and relinking judge it by, and which the phone is told of, and its picture's size. False
// where the row changed since it was read.
catalog::Edited<bool> take_in_edited(sqlite::Connection& db, const CataloguedOriginal& original,
                                     const EditedOriginal& edited);

}  // namespace vorlen::handoff
