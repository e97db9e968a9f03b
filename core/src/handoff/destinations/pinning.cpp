/*
 * Pins folders into the registry and makes the Selects folder of a shoot. Each way of pinning ends
 * in `insert`, which pins and probes the folder and only then adds an entry under a new token. A
 * shoot without a marked Selects folder gets a pending entry that pins its root; once that is
 * confirmed, `activate_shoot_selects` makes the folder and changes the entry under the same token.
 */
#include <algorithm>
#include <set>

#include "files/contained.h"
#include "files/paths.h"
#include "handoff/destinations/folders.h"

namespace vorlen::handoff {
namespace {

using namespace folders;
using Kind = DestinationError::Kind;

// Compares resolved paths, so links and other spellings do not matter. Two given folders that
// resolve to one leave a set of one against a list of two, and are refused.
IoResult<bool> are_folders_of(const std::vector<Path>& folders,
                              const std::vector<Path>& originals) {
  std::set<Path> holding;
  for (const Path& original : originals) {
    const Path file = TRY(files::canonical(original));
    if (!TRY(files::stat_path(file)).is_file()) return false;
    holding.insert(file.parent_path());
  }
  std::set<Path> given;
  for (const Path& folder : folders) given.insert(TRY(files::canonical(folder)));
  return given == holding && given.size() == folders.size();
}

// The resolved root, if all of the originals lie in it.
DestinationResult<Path> root_holding(const Path& root, const std::vector<Path>& originals) {
  Path resolved = TRY(files::canonical(root).or_error(Kind::shoot_root_invalid));
  const auto lies_inside = [&](const Path& original) {
    const IoResult<Path> file = files::canonical(original);
    // An original that cannot be resolved counts as lying outside, and so does the root itself.
    return file && *file != resolved && files::is_within(*file, resolved);
  };
  // `all_of` is true for an empty list, so that case is asked apart.
  if (originals.empty() || !std::ranges::all_of(originals, lies_inside)) {
    return fail(Kind::shoot_root_invalid);
  }
  return resolved;
}

IoResult<void> place_marker(const files::Dir& selects) {
  // A marker that is there already is kept, so an activation that broke off after this step can be
  // repeated.
  if (const auto existing = TRY(if_found(selects.stat(selects_marker)))) {
    if (existing->is_file()) return {};
    return fail(IoError{IoErrorKind::invalid_input, "not a regular file"});
  }
  const files::File marker = TRY(selects.create_new(selects_marker));
  TRY(marker.write_all("vorlen-handoff-selects-v1\n"));
  return marker.sync();
}

IoResult<void> create_selects(const files::Dir& root) {
  const files::Dir selects = TRY(files::create_dir_nofollow(root, selects_name));
  TRY(place_marker(selects));
  // The marker, the folder that holds it and the root are synced in this order, from the inside
  // out: a new name is sure to last through a crash only when its directory has been synced.
  TRY(selects.sync());
  return root.sync();
}

}  // namespace

DestinationResult<DestinationLabel> Destinations::insert(const Path& folder,
                                                         StoredDestination destination) {
  const auto [pin, verified] =
      TRY(files::pin_location(folder, {destination.sources.begin(), destination.sources.end()}));
  destination.pin = pin;
  destination.rules = TRY(probe(verified.dir));
  const Token token = new_name();
  // Comes after every step that can fail, so a failure adds no entry.
  entries_.emplace(token, Entry{destination});
  return label_of(token, verified.path, destination.kind, verified.network);
}

DestinationResult<DestinationLabel> Destinations::pick_package(const Path& folder,
                                                               const std::vector<Path>& sources) {
  return insert(folder, {.sources = {sources.begin(), sources.end()}, .consent_group = new_name()});
}

DestinationResult<std::vector<DestinationLabel>> Destinations::pin_adjacent(
    const std::vector<Path>& folders, const std::vector<Path>& originals) {
  if (folders.empty() || folders.size() > max_destinations || originals.empty()) {
    return fail(Kind::consent_required);
  }
  // An original or folder that cannot be looked at counts as a mismatch too.
  if (!are_folders_of(folders, originals).value_or(false)) {
    return fail(Kind::adjacent_folders_mismatch);
  }
  const StoredDestination shared{.kind = DestinationKind::beside_originals,
                                 .consent_group = new_name()};
  // Collects the entries beside the registry, so that if the third of five folders fails, the
  // first two are not left in it.
  Destinations pinned;
  std::vector<DestinationLabel> labels;
  for (const Path& folder : folders) labels.push_back(TRY(pinned.insert(folder, shared)));
  entries_.merge(pinned.entries_);
  return labels;
}

DestinationResult<DestinationLabel> Destinations::pin_shoot_selects(
    const Path& root, const std::vector<Path>& originals) {
  const Path resolved = TRY(root_holding(root, originals));
  const auto marker = files::stat_path(resolved / selects_name / selects_marker);
  // The marker decides, not the name: a Selects folder without one is pinned as pending and
  // adopted at the activation.
  if (marker && marker->is_file()) return pin_existing_shoot_selects(resolved);
  return insert(resolved,
                {.kind = DestinationKind::shoot_selects_pending, .consent_group = new_name()});
}

DestinationResult<DestinationLabel> Destinations::pin_existing_shoot_selects(const Path& root) {
  const auto [pin, verified] = TRY(files::pin_location(root, {}));
  // A link by that name leads somewhere that the user has not agreed to.
  TRY(verified.dir.open_dir(selects_name).or_error(Kind::shoot_root_invalid));
  return insert(
      verified.path / selects_name,
      {.kind = DestinationKind::shoot_selects, .consent_group = new_name(), .shoot_root = pin});
}

DestinationResult<DestinationLabel> Destinations::activate_shoot_selects(const Token& token) {
  // A copy, which replaces the entry only when everything has succeeded. If a later step fails,
  // the token stays pending and confirmed, and the folder already made can be adopted at the next
  // try.
  Entry entry = *TRY(find(token));
  if (entry.kind != DestinationKind::shoot_selects_pending || !entry.is_confirmed() || entry.job) {
    return fail(Kind::consent_required);
  }
  const files::VerifiedLocation root = TRY(files::verify_location(entry.pin));
  TRY(create_selects(root.dir).or_error(Kind::shoot_root_invalid));
  const auto [pin, selects] = TRY(files::pin_location(root.path / selects_name, {}));

  entry.rules = TRY(probe(selects.dir));
  // Moves the pin of the root to `shoot_root`, against which `verify_unconfirmed` checks the
  // folder from now on, and puts that of the new folder in its place.
  entry.shoot_root = std::exchange(entry.pin, pin);
  entry.kind = DestinationKind::shoot_selects;
  entries_.at(token) = entry;
  return label_of(token, selects.path, entry.kind, selects.network);
}

}  // namespace vorlen::handoff
