/*
 * Decides whether a pinned folder may still be written into, and keeps the confirmations and job
 * bindings on which that depends. The checks build on one another: `may_start` reads only the
 * registry, `verify_unconfirmed` looks at the folder again, and `probe_again` repeats the probes
 * after that look. A confirmation sets `confirmed_synced`, which a start needs; `bind_job` then
 * clears it and sets `job`, so that the token cannot start a second job. From then on `verify`
 * admits the folder only under the uid of that job.
 */
#include <set>

#include "files/contained.h"
#include "files/overlap.h"
#include "handoff/destinations/folders.h"
#include "handoff/destinations/probes.h"

namespace vorlen::handoff {
namespace {

using files::LocationError;
using files::VerifiedLocation;
using Kind = DestinationError::Kind;

// A disk is never filled to its last gibibyte.
constexpr std::uint64_t space_reserve = std::uint64_t{1} << 30;

// Asks for a twentieth of `bytes` and the reserve on top: 100 GiB need 5 + 1 GiB more, so 106 GiB
// must be free. A drive whose free space is not known counts as having room.
bool has_room(const VerifiedLocation& folder, std::uint64_t bytes) {
  if (!folder.free_bytes) return true;
  const std::uint64_t margin = bytes / 20 + space_reserve;
  // The margin is subtracted once it is known to fit, since `bytes + margin` could wrap round to a
  // small number for a huge `bytes`.
  return *folder.free_bytes >= margin && *folder.free_bytes - margin >= bytes;
}

DestinationResult<void> require_clear_of(const std::vector<std::string>& sources,
                                         const VerifiedLocation& folder,
                                         const files::MountTable& mounts) {
  for (const std::string& source : sources) {
    // Each through its own drive: a folder of the library whose drive does not answer is judged
    // by its stored path.
    if (files::source_overlap_within(files::location_look_limit, source, folder.path, mounts,
                                     &folder.dir) != files::SourceOverlap::apart) {
      return fail(LocationError::overlaps_source);
    }
  }
  return {};
}

// The folder must still be the marked child of the pinned root.
DestinationResult<void> require_selects_of(const std::optional<files::PinnedLocation>& shoot_root,
                                           const VerifiedLocation& selects,
                                           const files::Surroundings& around) {
  if (!shoot_root) return fail(Kind::shoot_root_invalid);
  const VerifiedLocation root = TRY(files::verify_location(*shoot_root, around));
  if (selects.path.parent_path() != root.path) return fail(Kind::shoot_root_invalid);
  const files::FileId child = TRY(files::child_dir_identity(root.dir, folders::selects_name)
                                      .or_error(Kind::shoot_root_invalid));
  // An equal path is not enough: the name under the root must lead to the very directory that is
  // open in `selects`, or the folder was exchanged.
  if (files::dir_identity(selects.dir).ok() != child) return fail(LocationError::changed);
  const IoResult<files::Metadata> marker = selects.dir.stat(folders::selects_marker);
  if (!marker || !marker->is_file()) return fail(Kind::shoot_root_invalid);
  return {};
}

// An empty set has to be refused here, since the loops over the tokens would pass it without a
// single check.
bool is_plausible_set(const Tokens& tokens) {
  return !tokens.empty() && tokens.size() <= max_destinations;
}

}  // namespace

// A confirmation holds only while the folder's synced state is the one that the user agreed to. An
// unset `confirmed_synced` equals neither true nor false, so an unconfirmed folder fails the same
// comparison.
bool Destinations::Entry::is_confirmed() const {
  return confirmed_synced == is_synced_folder(pin.path);
}

DestinationResult<VerifiedLocation> Destinations::verify_unconfirmed(
    const Token& token, std::uint64_t bytes_needed) const {
  const Entry& entry = *TRY(find(token));
  const files::Surroundings around;
  VerifiedLocation folder = TRY(files::verify_location(entry.pin, around));
  if (entry.kind == DestinationKind::shoot_selects) {
    TRY(require_selects_of(entry.shoot_root, folder, around));
  }
  TRY(require_clear_of(entry.sources, folder, around.mounts));
  if (!has_room(folder, bytes_needed)) return fail(Kind::no_space);
  return folder;
}

DestinationResult<VerifiedLocation> Destinations::verify(const Token& token,
                                                         std::string_view job_uid,
                                                         std::uint64_t bytes_needed) const {
  // An unbound token has no `job`, which is unequal to every uid, even an empty one.
  if (TRY(find(token))->job != job_uid) return fail(Kind::consent_required);
  return verify_unconfirmed(token, bytes_needed);
}

DestinationResult<void> Destinations::probe_again(const Token& token) const {
  const VerifiedLocation folder = TRY(verify_unconfirmed(token));
  if (TRY(folders::probe(folder.dir)) != TRY(rules(token))) return fail(LocationError::changed);
  return {};
}

DestinationResult<void> Destinations::confirm_exact(const Tokens& tokens) {
  TRY(require_whole_groups(tokens));
  // All probes run before the first entry changes, so one folder that fails leaves the whole set
  // as it was.
  for (const Token& token : tokens) TRY(probe_again(token));
  return confirm_probed(tokens);
}

DestinationResult<void> Destinations::confirm_probed(const Tokens& tokens) {
  TRY(require_whole_groups(tokens));
  for (const Token& token : tokens) {
    // `at` cannot throw here, because the check above has found every token.
    Entry& entry = entries_.at(token);
    entry.confirmed_synced = is_synced_folder(entry.pin.path);
  }
  return {};
}

DestinationResult<void> Destinations::require_whole_groups(const Tokens& tokens) const {
  const std::set<Token> given(tokens.begin(), tokens.end());
  // The set drops repeated tokens, so a token given twice shows as a difference in size.
  if (!is_plausible_set(tokens) || given.size() != tokens.size())
    return fail(Kind::consent_required);
  std::set<std::string> groups;
  for (const Token& token : tokens) {
    groups.insert(TRY(find(token).or_error(Kind::consent_required))->consent_group);
  }
  // Looks for members that were left out: if A and B share a group and only A is given, B is found
  // here and the set is refused.
  for (const auto& [token, entry] : entries_) {
    if (groups.contains(entry.consent_group) && !given.contains(token)) {
      return fail(Kind::consent_required);
    }
  }
  return {};
}

void Destinations::revoke_unstarted() {
  // Leaves `job` alone, so a bound token stays bound.
  for (auto& [token, entry] : entries_) entry.confirmed_synced.reset();
}

DestinationResult<std::optional<FolderConsent>> Destinations::consent_record(
    const Token& token) const {
  // Comes before the kind is asked, so a folder that has changed is an error even for a kind that
  // has no record.
  TRY(verify_unconfirmed(token));
  const Entry& entry = *TRY(find(token));
  if (entry.kind != DestinationKind::package && entry.kind != DestinationKind::shoot_selects) {
    return std::nullopt;
  }
  return FolderConsent{entry.pin, is_synced_folder(entry.pin.path)};
}

DestinationResult<void> Destinations::may_start(const Tokens& tokens) const {
  if (!is_plausible_set(tokens)) return fail(Kind::consent_required);
  for (const Token& token : tokens) {
    const Entry& entry = *TRY(find(token));
    if (!entry.is_confirmed() || entry.job ||
        entry.kind == DestinationKind::shoot_selects_pending) {
      return fail(Kind::consent_required);
    }
  }
  return {};
}

DestinationResult<void> Destinations::check_start(const Tokens& tokens) const {
  // Goes through the whole set before any drive is asked, so a missing consent costs no look at a
  // folder.
  TRY(may_start(tokens));
  for (const Token& token : tokens) TRY(probe_again(token));
  return {};
}

DestinationResult<void> Destinations::check_catalog_roots(const Token& token,
                                                          sqlite::Connection& db) const {
  const auto roots =
      TRY(db.all<std::string>("SELECT path FROM roots").or_error(Kind::source_roots_unavailable));
  return check_clear_of_roots(token, roots);
}

DestinationResult<void> Destinations::check_clear_of_roots(
    const Token& token, const std::vector<std::string>& roots) const {
  const Entry& entry = *TRY(find(token));
  // The other kinds lie among the originals by design and would overlap a root.
  if (entry.kind != DestinationKind::package) return {};
  const files::Surroundings around;
  const VerifiedLocation folder = TRY(files::verify_location(entry.pin, around));
  return require_clear_of(roots, folder, around.mounts);
}

void Destinations::bind_job(const Tokens& tokens, const std::string& job_uid) {
  for (const Token& token : tokens) {
    // `at` throws for an unknown token, so the tokens must have been checked before.
    Entry& entry = entries_.at(token);
    entry.job = job_uid;
    entry.confirmed_synced.reset();
  }
}

}  // namespace vorlen::handoff
