#pragma once

#include <span>

#include "base/named_enum.h"
#include "catalog/roots/roots.h"
#include "files/labels.h"
#include "import/sources/card.h"
#include "import/sources/scan.h"

// A folder or a card that the user may import from.
namespace vorlen::import {

NAMED_ENUM(SourceError, path_refused, source_contains_roots, source_not_a_folder,
           source_token_invalid, destination_denied, folder_not_answering);

template <class T>
using SourceResult = Result<T, SourceError>;

// Where a folder lies in the library.
struct Place {
  std::int64_t root_id = 0;
  std::string folder;  // Empty for the root itself.
  // What the root's folder was found to be, where a photo of it told it after its drive was
  // mounted again, for the caller to record.
  std::optional<files::SourceIdentity> identity_read = {};

  bool operator==(const Place&) const = default;
};

// Nothing for a folder outside all `roots`, unless it holds one of them, which is refused. Folders
// are compared by identity, so links and bind mounts hide nothing. `path` must be resolved. A root
// whose drive is away, or does not answer, is judged by its stored path. The folder is read once
// through its own drive, as a chosen folder is, and each root through the root's:
// `folder_not_answering` when the folder's drive does not answer.
SourceResult<std::optional<Place>> place_by(
    std::span<const catalog::Root> roots, const Path& path,
    const catalog::RootAnswers& answers = catalog::every_root_answers);

struct SourceEntry {
  Path path;       // Without links.
  files::Dir dir;  // Every read goes through it.
  files::DisplayLabel display_name;
  std::optional<Place> place;
  std::optional<Card> card;
  CancellationToken cancellation = {};  // Set when its token is given up.
  // A folder within a card, outside the library: its photos are copied, as the card's are.
  bool on_card = false;

  WalkMode walk_mode() const { return card ? WalkMode::card : WalkMode::photos; }
};

// Opens a source after checking that it may be one, reading the chosen folder through its drive:
// `folder_not_answering` when the drive gives nothing for `catalog::chosen_folder_patience`.
SourceResult<SourceEntry> open_source(
    const Path& chosen, std::span<const catalog::Root> roots,
    std::optional<Card> card = std::nullopt,
    const catalog::RootAnswers& answers = catalog::every_root_answers);
// Whether the open folder is still the one at its path, and still allowed, as its drive tells
// within the limit of a look at a location: `folder_not_answering` when it does not, and the look
// ends by itself.
SourceResult<void> verify_entry(const SourceEntry& entry);

// Whether files can be made in `folder`, by making and removing a hidden one that is named after
// `tag`. A tag has only ASCII letters, digits and hyphens.
SourceResult<void> probe_handle(const files::Dir& folder, std::string_view tag);

// What a source holds.
struct SourcePlan {
  ScanCounts counts;
  std::uint64_t supported_files = 0;
  std::uint64_t jpeg_files = 0;     // Of those; the others are RAW files.
  std::uint64_t photo_folders = 0;  // Those that hold photos themselves.
  // The immediate ones with photos at any depth, in byte order; one over the limit means too many.
  std::vector<std::string> subfolders;
  bool has_direct_files = false;
  bool cancelled = false;
  std::vector<std::pair<std::string, std::uint64_t>> unsupported_types;  // The commonest five.
};

// Walks the source until its cancellation is set, and reads no file.
SourcePlan plan_source(const SourceEntry& entry);

}  // namespace vorlen::import
