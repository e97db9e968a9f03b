/*
 * Answers questions about the destinations held in `entries_`, each looked up by its token, and
 * lets a part of them be copied out, worked on and merged back. Some answers come from the entry
 * alone; `label`, `shoot_selects_matches` and the reservations check the pinned folder again
 * first, so they fail when it can't be verified. The reservations collect the names already in a
 * folder, so that planned names can be kept clear of them.
 */
#include <algorithm>
#include <set>

#include "base/unicode.h"
#include "handoff/destinations/folders.h"

namespace vorlen::handoff {
namespace {

using Kind = DestinationError::Kind;

// `folder` becomes part of each key, so equal names in different folders do not collide. The keys
// are folded by the rules that `reservations` was made with, not by rules probed from `dir`.
DestinationResult<void> reserve_listing(NameReservations& reservations, const files::Dir& dir,
                                        std::optional<std::uint64_t> folder = {}) {
  std::vector<std::string> keys;
  for (const files::DirEntry& entry : TRY(dir.list().or_error(Kind::listing_unavailable))) {
    // No planned name can be mistaken for one that is not UTF-8.
    if (!unicode::is_valid(entry.name)) continue;
    keys.push_back(dest_key(folder, entry.name, reservations.rules()));
  }
  if (!reservations.reserve_all(std::move(keys))) return fail(Kind::reservations);
  return {};
}

DestinationResult<NameReservations> shoot_selects_reservations(const files::Dir& root,
                                                               std::size_t capacity) {
  NameReservations taken(capacity);
  // Until the selects folder exists there is nothing to collide with, so its absence gives empty
  // reservations; other failures to open it are errors.
  const std::optional<files::Dir> selects =
      TRY(if_found(root.open_dir(folders::selects_name)).or_error(Kind::shoot_root_invalid));
  if (selects) TRY(reserve_listing(taken, *selects));
  return taken;
}

}  // namespace

// Copies the entries and leaves the originals here. An entry brings its whole consent group along:
// if A and B share a group, asking for A alone yields both. Unknown tokens are skipped without an
// error.
Destinations Destinations::part(const Tokens& tokens) const {
  std::set<std::string> groups;
  for (const Token& token : tokens) {
    if (const auto found = entries_.find(token); found != entries_.end()) {
      groups.insert(found->second.consent_group);
    }
  }
  Destinations taken;
  for (const auto& [token, entry] : entries_) {
    if (groups.contains(entry.consent_group) || std::ranges::find(tokens, token) != tokens.end()) {
      taken.entries_.emplace(token, entry);
    }
  }
  return taken;
}

// A three-way merge: `taken` is the part as it was copied out, `worked` the same part after the
// work, and the entries here may have changed in the meantime.
DestinationResult<void> Destinations::merge_back(const Destinations& taken, Destinations worked) {
  const auto is_unchanged_here = [&](const Token& token, const Entry& before) {
    const auto here = entries_.find(token);
    return here != entries_.end() && here->second == before;
  };
  // Every conflict is looked for before the first write, so a refused merge changes nothing. It is
  // refused only when an entry was changed or removed by the work and has also changed here; if
  // the work left it alone, the state here stands.
  for (const auto& [token, before] : taken.entries_) {
    const auto after = worked.entries_.find(token);
    const bool is_untouched = after != worked.entries_.end() && after->second == before;
    if (!is_untouched && !is_unchanged_here(token, before)) return fail(Kind::consent_required);
  }
  for (const auto& [token, before] : taken.entries_) {
    if (!worked.entries_.contains(token)) entries_.erase(token);
  }
  for (auto& [token, after] : worked.entries_) {
    const auto before = taken.entries_.find(token);
    // A token that the work added is inserted, but `try_emplace` keeps an entry that already has
    // that token here.
    if (before == taken.entries_.end()) {
      entries_.try_emplace(token, std::move(after));
    } else if (after != before->second) {
      entries_.at(token) = std::move(after);
    }
  }
  return {};
}

// The pointer leads into the map, so it must not be used after the entry is erased.
DestinationResult<const Destinations::Entry*> Destinations::find(const Token& token) const {
  const auto found = entries_.find(token);
  if (found == entries_.end()) return fail(Kind::unknown_token);
  return &found->second;
}

DestinationResult<DestinationKind> Destinations::kind(const Token& token) const {
  return TRY(find(token))->kind;
}

DestinationResult<NameRules> Destinations::rules(const Token& token) const {
  return TRY(find(token))->rules;
}

DestinationResult<DestinationLabel> Destinations::label(const Token& token) const {
  const Entry& entry = *TRY(find(token));
  const files::VerifiedLocation folder = TRY(files::verify_location(entry.pin));
  return folders::label_of(token, folder.path, entry.kind, folder.network);
}

// Does not touch the disk, so it also answers for a folder whose drive is gone; the path may be
// out of date.
DestinationResult<Path> Destinations::stored_path(const Token& token) const {
  return Path(TRY(find(token))->pin.path);
}

DestinationResult<std::map<files::DriveRef, Tokens>> Destinations::by_drive(
    const Tokens& tokens) const {
  std::map<files::DriveRef, Tokens> on_drive;
  for (const Token& token : tokens) {
    // Grouped by the stored path. Within a drive the tokens keep the order they were given in.
    on_drive[files::drives().of(TRY(stored_path(token)))].push_back(token);
  }
  return on_drive;
}

DestinationResult<std::string> Destinations::identity_json(const Token& token) const {
  // This text is stored with jobs and outputs and later compared for equality in SQL, so the same
  // destination must always be written the same way.
  return json::write<StoredDestination>(*TRY(find(token)));
}

DestinationResult<bool> Destinations::shoot_selects_matches(const Token& token,
                                                            const Path& root) const {
  TRY(verify_unconfirmed(token));
  const Entry& entry = *TRY(find(token));
  // A `root` that can't be resolved gives an empty optional, which equals no path, so the answer
  // is no rather than an error.
  return entry.kind == DestinationKind::shoot_selects && entry.shoot_root &&
         files::canonical(root).ok() == Path(entry.shoot_root->path);
}

DestinationResult<NameReservations> Destinations::reservations(const Token& token,
                                                               std::size_t capacity) const {
  const Entry& entry = *TRY(find(token));
  const files::VerifiedLocation folder = TRY(verify_unconfirmed(token));
  // While the selects folder is pending, the pin is on the shoot's root, so the names are read
  // from the selects folder inside it.
  if (entry.kind == DestinationKind::shoot_selects_pending) {
    return shoot_selects_reservations(folder.dir, capacity);
  }
  NameReservations taken(capacity, entry.rules);
  TRY(reserve_listing(taken, folder.dir));
  return taken;
}

DestinationResult<NameReservations> Destinations::adjacent_reservations(
    const std::map<std::uint64_t, Token>& folders, std::size_t capacity) const {
  // One capacity is shared by all the folders, and the names are folded by the default rules
  // instead of each folder's own. The map's key separates them: "A.jpg" under keys 1 and 2 makes
  // two reservations.
  NameReservations taken(capacity);
  for (const auto& [key, token] : folders) {
    if (TRY(kind(token)) != DestinationKind::beside_originals) {
      return fail(Kind::adjacent_folders_mismatch);
    }
    TRY(reserve_listing(taken, TRY(verify_unconfirmed(token)).dir, key));
  }
  return taken;
}

}  // namespace vorlen::handoff
