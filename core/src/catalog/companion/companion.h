#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/cancellation.h"
#include "base/json/record.h"
#include "base/sqlite/connection.h"
#include "catalog/companion/cloud_port.h"
#include "catalog/sync/error.h"
#include "files/library_roots.h"
#include "preview/store/preview_store.h"

// Which shoots sync with the phone and what of them is sent: the link to the cloud library, the
// operations that seed a shoot and stop it, and the renditions that the phone is given.
namespace vorlen::catalog::companion {

struct CompanionError {
  enum class Kind { sqlite, sync, not_linked, not_synced, invalid_stored, placement };

  Kind kind;
  std::string message;

  CompanionError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
  CompanionError(const sqlite::Error& error) : CompanionError(Kind::sqlite, error.message) {}
  CompanionError(const sync::SyncError& error) : CompanionError(Kind::sync, error.message) {}

  static CompanionError not_linked() {
    return {Kind::not_linked, "this library is not linked to the phone"};
  }
  static CompanionError not_synced() { return {Kind::not_synced, "the shoot does not sync"}; }
  static CompanionError invalid_stored(std::string_view what) {
    return {Kind::invalid_stored, "invalid stored " + std::string(what)};
  }
};

template <class T>
using CompanionResult = Result<T, CompanionError>;

NAMED_ENUM(SyncOption, previews, full_res_picks, full_res);
NAMED_ENUM(ShootSyncState, not_synced, syncing, synced, waiting_for_originals, paused, error);

// The cloud library with which this catalog syncs, for which account, and whether the user agreed
// to send the shoots that this computer starts.
struct CompanionLink {
  std::string library;
  std::string account;
  bool consented = false;
};
JSON_RECORD(CompanionLink, library, account, consented);

CompanionResult<std::optional<CompanionLink>> link(sqlite::Connection& db);
CompanionResult<void> save_link(sqlite::Connection& db, const CompanionLink& link);

struct ShootSync {
  SyncOption option = SyncOption::previews;
  ShootSyncState state = ShootSyncState::syncing;
};

// None for a shoot that does not sync.
CompanionResult<std::optional<ShootSync>> shoot_state(sqlite::Connection& db,
                                                      std::string_view shoot);

// The setting that holds when the shoot last began to sync, in Unix milliseconds, while it has not
// yet finished.
std::string sync_started_key(std::string_view shoot);

// Starts syncing a shoot with the library. Until the phone's side of it has been taken in, its
// photos cannot be edited.
CompanionResult<void> begin_shoot(sqlite::Connection& db, std::string_view shoot,
                                  std::string_view library, SyncOption option, bool started_here);

// Tells the cloud the name of a shoot started here, once.
CompanionResult<void> publish_name_once(sqlite::Connection& db, std::string_view shoot);

// Queues what the cloud must know of the shoot's next 100 photos. True once all are queued.
CompanionResult<bool> seed_next_batch(sqlite::Connection& db, std::string_view shoot);
// Queues the removal of the next 100 photos of a shoot that stops syncing.
CompanionResult<void> seed_stop_batch(sqlite::Connection& db, std::string_view shoot);

// One rendition to send: of which photo, which size, and from where.
struct WorkItem {
  std::string photo_uid;
  RenditionKind kind = RenditionKind::thumb;
  std::int64_t position = 0;  // Where the scan goes on after this item.
  std::int64_t root_id = 0;
  std::string rel_path;
};

struct PlanPage {
  std::vector<WorkItem> items;
  bool more = false;
  std::int64_t next = 0;
};

// The renditions still to send for `page_size` photos of the shoot after `position`.
CompanionResult<PlanPage> plan_page(sqlite::Connection& db, std::string_view shoot,
                                    SyncOption option, std::optional<std::int64_t> position,
                                    std::int64_t page_size);

struct Prepared {
  Bytes bytes;
  std::string hash;  // BLAKE3, in lower-case hex.
};

inline constexpr std::uint64_t max_full_rendition_bytes = 256'000'000;

// How long an original's drive may go without answering a read of it; a slow one that answers is
// waited for however long the whole read takes.
inline constexpr Duration original_patience = std::chrono::seconds(10);

// What preparing a rendition came to: its bytes, or why there are none now.
struct Preparation {
  enum class Found { ready, missing, not_answering, stopped };
  Found found = Found::missing;
  std::optional<Prepared> prepared;  // When `ready`.
};

// The rendition's bytes: a preview from the store, or the original itself, read through its drive
// with `patience` for a silence. `missing` when it cannot be read now; `not_answering` when the
// original's drive did not answer, which says nothing of the original; `stopped` when `stop` was
// raised first, as when the library is left, and the read is left to end on its drive's thread.
CompanionResult<Preparation> prepare(const WorkItem& item, const files::LibraryRoots& roots,
                                     const preview::PreviewStore& previews,
                                     Duration patience = original_patience,
                                     const CancellationToken* stop = nullptr);

CompanionResult<void> record_rendition(sqlite::Connection& db, std::string_view shoot,
                                       std::string_view photo, RenditionKind kind,
                                       std::string_view hash, std::int64_t size, bool uploaded);

}  // namespace vorlen::catalog::companion
