#pragma once

#include <map>

#include "base/sqlite/connection.h"
#include "files/drive.h"
#include "handoff/destinations/error.h"
#include "handoff/plan/names.h"

namespace vorlen::handoff {

// How long the looks at a hand-off's folders on one drive, at a confirmation or a start, may take
// before the drive is taken as one that does not answer. They are some fifty calls, so a share that
// takes a few hundred milliseconds over each still answers, and a disk that wakes has long done so.
inline constexpr Duration folder_look_limit = std::chrono::seconds(30);

// A pending Selects folder is made only when its job starts; until then its shoot's root is pinned.
NAMED_ENUM_AS(DestinationKind, (package, "Package"), (beside_originals, "BesideOriginals"),
              (shoot_selects, "ShootSelects"), (shoot_selects_pending, "ShootSelectsPending"));

using Token = std::string;
using Tokens = std::vector<Token>;

constexpr std::size_t max_destinations = 4096;

// What the interface shows for a token.
struct DestinationLabel {
  Token token;
  std::vector<files::DisplayLabel> label;
  std::string path;
  bool network = false;
  bool synced = false;
};

// A destination as the ledger remembers it. Resuming compares this record byte for byte.
struct StoredDestination {
  std::uint32_t version = 1;
  files::PinnedLocation pin;
  DestinationKind kind = DestinationKind::package;
  std::vector<std::string> sources = {};  // Folders that a package must stay clear of.
  NameRules rules = {};
  std::string consent_group = {};  // Shared by folders that can only be confirmed together.
  std::optional<files::PinnedLocation> shoot_root = {};

  bool operator==(const StoredDestination&) const = default;
};
JSON_RECORD(StoredDestination, version, pin, kind, sources, rules, consent_group, shoot_root);

// The user's yes to one folder, which can be remembered.
struct FolderConsent {
  files::PinnedLocation pin;
  bool synced = false;

  bool same_path(const FolderConsent& other) const { return Path(pin.path) == other.pin.path; }
};
JSON_RECORD(FolderConsent, pin, synced);

// The folders that hand-offs may write into, each behind a token, since the interface never names a
// path. A token starts at most one job, only after the user has confirmed it, and its folder is
// checked again at every use. A failure leaves the registry as it was.
//
// It has no lock of its own; a running job works on a copy. Whoever looks at the folders on their
// drives does so on a `part`, without the lock of the registry that it came from, and puts what it
// did back with `merge_back`.
class Destinations {
 public:
  template <class T>
  using Result = DestinationResult<T>;

  // Copies of the entries of `tokens` that it has, with every entry that shares a consent group
  // with one of them.
  Destinations part(const Tokens& tokens) const;
  // Puts back what was done to `worked`, a part that was `taken` from here: entries changed or
  // removed there are changed or removed here, provided that none of those has changed here
  // meanwhile, and new ones are added unless their token is here already. `consent_required`, and
  // nothing changes, when one has changed.
  Result<void> merge_back(const Destinations& taken, Destinations worked);

  // Pinning.
  Result<DestinationLabel> pick_package(const Path& folder, const std::vector<Path>& sources);
  // `folders` must be exactly those that hold `originals`. The labels come in their order.
  Result<std::vector<DestinationLabel>> pin_adjacent(const std::vector<Path>& folders,
                                                     const std::vector<Path>& originals);
  Result<DestinationLabel> pin_shoot_selects(const Path& root, const std::vector<Path>& originals);
  // Makes the confirmed pending folder, or adopts the one that is there.
  Result<DestinationLabel> activate_shoot_selects(const Token& token);
  void discard(const Token& token) { entries_.erase(token); }

  // Questions.
  Result<DestinationKind> kind(const Token& token) const;
  Result<NameRules> rules(const Token& token) const;
  Result<DestinationLabel> label(const Token& token) const;
  // Where the folder was given, as stored: asks no drive.
  Result<Path> stored_path(const Token& token) const;
  // The tokens by the drives of their folders, known by where they were given: asks no drive.
  Result<std::map<files::DriveRef, Tokens>> by_drive(const Tokens& tokens) const;
  // The text of its `StoredDestination`.
  Result<std::string> identity_json(const Token& token) const;
  // Whether it is the existing Selects folder of the shoot at `root`.
  Result<bool> shoot_selects_matches(const Token& token, const Path& root) const;

  // The names that are taken in a folder; for a pending Selects folder, in the one to be adopted.
  Result<NameReservations> reservations(const Token& token, std::size_t capacity) const;
  Result<NameReservations> adjacent_reservations(const std::map<std::uint64_t, Token>& folders,
                                                 std::size_t capacity) const;

  // Consent. `tokens` must be whole groups.
  Result<void> confirm_exact(const Tokens& tokens);
  // The same for folders that `probe_again` has just looked at: asks no folder.
  Result<void> confirm_probed(const Tokens& tokens);
  // Whether `tokens` are whole groups, as a confirmation takes them: asks no folder.
  Result<void> require_whole_groups(const Tokens& tokens) const;
  // Runs the probes again, which must find what they found when the folder was pinned.
  Result<void> probe_again(const Token& token) const;
  void revoke_unstarted();
  // Nothing for the kinds of folder that are never remembered.
  Result<std::optional<FolderConsent>> consent_record(const Token& token) const;

  // Checks. The folder is still the pinned one, clear of the sources, and has room.
  Result<files::VerifiedLocation> verify_unconfirmed(const Token& token,
                                                     std::uint64_t bytes_needed = 0) const;
  // The same for the job that the token is bound to.
  Result<files::VerifiedLocation> verify(const Token& token, std::string_view job_uid,
                                         std::uint64_t bytes_needed = 0) const;
  Result<void> check_start(const Tokens& tokens) const;
  // What `check_start` asks of the registry alone; looks at no folder.
  Result<void> may_start(const Tokens& tokens) const;
  Result<void> check_catalog_roots(const Token& token, sqlite::Connection& db) const;
  // The same against `roots`, the paths of the catalog's roots.
  Result<void> check_clear_of_roots(const Token& token,
                                    const std::vector<std::string>& roots) const;
  void bind_job(const Tokens& tokens, const std::string& job_uid);

  // Restoring from the text of a `StoredDestination`.
  enum class Sweep { no, probe_leftovers };
  Result<DestinationLabel> restore_record(const Token& token, std::string_view record, Sweep sweep);
  // Under a new token, to be confirmed on its own.
  Result<DestinationLabel> restore_preference(std::string_view record);
  Result<void> bind_resumed_job(sqlite::Connection& db, const Token& token,
                                const std::string& job_uid);
  // Its two halves: whether the job was started with this folder, which asks only `db`; and the
  // looks at the folder, which ask no connection.
  Result<void> require_started_with(sqlite::Connection& db, const Token& token,
                                    const std::string& job_uid) const;
  Result<void> bind_resumed(const Token& token, const std::string& job_uid);

 private:
  struct Entry : StoredDestination {
    std::optional<std::string> job = {};
    // Set while the user's confirmation stands: whether the folder was synced when it was given.
    std::optional<bool> confirmed_synced = {};

    bool is_confirmed() const;
    bool operator==(const Entry&) const = default;
  };

  Result<const Entry*> find(const Token& token) const;
  Result<DestinationLabel> insert(const Path& folder, StoredDestination destination);
  Result<DestinationLabel> pin_existing_shoot_selects(const Path& root);

  std::map<Token, Entry> entries_;
};

// Both read the text of a `StoredDestination`. The label does not look at the folder.
DestinationResult<Path> verified_stored_path(std::string_view record);
// Where the folder of a record was given, as stored: asks no drive.
DestinationResult<Path> recorded_path(std::string_view record);
DestinationResult<DestinationLabel> stored_destination_label(const Token& token,
                                                             std::string_view record);

}  // namespace vorlen::handoff
