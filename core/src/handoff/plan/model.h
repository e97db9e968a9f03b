#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/named_enum.h"
#include "catalog/store/cull_state.h"

// A logical photo as the planner sees it. Nothing here touches the catalog or the disk.
namespace vorlen::handoff {

NAMED_ENUM_AS(FileKind, (proprietary_raw, "ProprietaryRaw"), (dng, "Dng"), (jpeg, "Jpeg"),
              (tiff, "Tiff"), (heic, "Heic"), (other, "Other"));

constexpr bool is_raw(FileKind kind) {
  return kind == FileKind::proprietary_raw || kind == FileKind::dng;
}

using Verdict = catalog::CullState;

// One file of a photo.
struct Member {
  std::string stem;
  std::string extension;  // Without the dot.
  std::int64_t id = 0;
  std::uint64_t folder = 0;  // The same for all files of one folder.
  std::uint64_t bytes = 0;
  bool available = false;
  bool changed_since_import = false;  // Its file is no longer the one imported: not available.
  bool edited_since_import = false;   // Of those, the same photo, edited in place since.
  bool has_sidecar = false;
  // A JPEG whose segments, as far as its beginning was read, are too damaged to embed in.
  bool unwalkable_headers = false;
  // Of a RAW file whose beginning was read: whether it is laid out as a TIFF file is, which alone
  // lets a rendition take the location out of what it carries.
  std::optional<bool> tiff_layout;
  std::optional<Verdict> verdict;
  FileKind kind = FileKind::other;
};

struct Photo {
  std::vector<Member> members;  // The owning file, then its partner.
  std::string shoot;
  std::string date;                        // "2024-05-17"
  std::optional<std::string> shared_stem;  // For the copies of members whose stems differ.
  std::int64_t id = 0;
  std::uint64_t sequence = 0;
  std::uint16_t rotation = 0;  // Degrees, clockwise.
  bool converted = false;      // From an earlier version's library.
  bool keep_raw = false;
  bool explicit_ = false;  // Chosen by hand, so planned whatever its verdict.
  std::optional<Verdict> verdict;

  // Each answers the matching member with the smallest id, or null.
  const Member* raw() const;
  const Member* image() const;
  const Member* of_kind(FileKind kind) const;
  const Member* member(std::int64_t member_id) const;

  // Whether a converted pair's two files were given different verdicts.
  bool converted_mismatch() const;
};

}  // namespace vorlen::handoff
