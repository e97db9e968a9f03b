#pragma once

#include "base/json/union.h"
#include "files/labels.h"
#include "native/library/lifecycle/library_error.h"

namespace vorlen::library {

// Why the remembered library's catalog did not open. Photo folders that are offline are no cause.
namespace cause {

// The drive that holds the catalog is not connected.
struct CatalogOffline {
  std::optional<files::DisplayLabel> drive;
};
JSON_RECORD(CatalogOffline, drive);

struct NotFound {};    // The folder holds no catalog, or is gone from this disk.
struct TimedOut {};    // Opening took longer than the launch allows.
struct Unreadable {};  // The catalog is there but could not be read as a Vorlen library.
struct Busy {};        // Trying again shortly should work.
struct Damaged {};
struct NeedsRecovery {};
// With the free bytes that its backup needs when that is why.
struct UpgradeFailed {
  std::optional<json::Decimal> room_needed;
};
JSON_RECORD(UpgradeFailed, room_needed);
struct Other {};  // Anything else, such as a permission error.

using ReopenCause = std::variant<CatalogOffline, NotFound, TimedOut, Unreadable, Busy, Damaged,
                                 NeedsRecovery, UpgradeFailed, Other>;
JSON_UNION(ReopenCause, tagged("kind"), catalog_offline, not_found, timed_out, unreadable, busy,
           damaged, needs_recovery, upgrade_failed, other);

}  // namespace cause

namespace status {

struct Loading {};  // Start-up has not decided yet.
// There is no library to reopen.
struct Welcome {
  // Something the user should know before choosing a library.
  std::optional<std::string> notice;
};
JSON_RECORD(Welcome, (notice, omit_none));

// How far updating a catalog for this version has come: `done` of `steps`, the first of which is
// its backup.
struct Upgrade {
  int done = 0;
  int steps = 0;
};
JSON_RECORD(Upgrade, done, steps);

// The remembered library is being reopened. Locate and Create stay usable, but not while its
// catalog is being updated.
struct Reopening {
  files::DisplayLabel label;
  std::optional<Upgrade> upgrade;
};
JSON_RECORD(Reopening, label, upgrade);

// A library that the user chose, whose catalog is being updated for this version meanwhile.
struct Upgrading {
  files::DisplayLabel label;
  Upgrade upgrade;
};
JSON_RECORD(Upgrading, label, upgrade);

// The latest decisions, undos and redos that were answered as saved but never reached the
// library's drive before it went: when it came back it held the photos as they were before them.
// `catalog_cull_take_unwritten_again` makes them again.
struct Unwritten {
  std::uint32_t decisions = 0;
  std::vector<std::string> photos;  // The file names of the first few photos.
  std::uint32_t other_photos = 0;
};
JSON_RECORD(Unwritten, decisions, photos, other_photos);

// Sent when the library's drive came back without decisions that were answered as saved, which the
// status of the library that stays open now tells of.
struct DecisionsUnwritten {
  std::uint32_t decisions = 0;
};
JSON_RECORD(DecisionsUnwritten, decisions);

struct Ready {
  files::DisplayLabel label;
  // Which opening of it, as `CatalogState::opening` numbers them. The page names it with every
  // call that changes the library, so that no call meant for one library acts on another.
  std::uint64_t opening = 0;
  // Something the user should know about how the library opened.
  std::optional<std::string> notice;
  std::optional<Unwritten> unwritten;
};
JSON_RECORD(Ready, label, opening, (notice, omit_none), (unwritten, omit_none));

struct ReopenFailed {
  files::DisplayLabel label;
  cause::ReopenCause cause;
};
JSON_RECORD(ReopenFailed, label, cause);

// Reserved for builds that open a fixed development catalog, which this one never does.
struct DevOverrideFailed {};

// Why a library could not be locked:
//   in_use        another Vorlen has it, which can be quit
//   lock_failed   no other Vorlen has it, and a retry may succeed
//   not_writable  this account may not change its folder, which no retry changes
//   read_only     its drive is mounted read-only, which a retry changes only once it is not
NAMED_ENUM(LockRefusal, in_use, lock_failed, not_writable, read_only);

struct LockRefused {
  std::string message;
  LockRefusal refusal = LockRefusal::lock_failed;
};
JSON_RECORD(LockRefused, message, refusal);

struct NetworkCatalog {
  std::string message;
};
JSON_RECORD(NetworkCatalog, message);

using LibraryStatus = std::variant<Loading, Welcome, Reopening, Ready, ReopenFailed,
                                   DevOverrideFailed, LockRefused, NetworkCatalog>;
JSON_UNION(LibraryStatus, tagged("kind"), loading, welcome, reopening, ready, reopen_failed,
           dev_override_failed, lock_refused, network_catalog);

}  // namespace status

// Which situation the application is in. The interface polls it.
using status::LibraryStatus;

// The status for an error that has one of its own, whichever way the library was being opened.
std::optional<LibraryStatus> refusal_status(const LibraryError& error);

cause::ReopenCause reopen_cause(const LibraryError& error, const Path& folder);

}  // namespace vorlen::library
