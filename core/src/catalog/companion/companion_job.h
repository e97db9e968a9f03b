#pragma once

#include <functional>
#include <variant>

#include "base/json/union.h"
#include "catalog/companion/cloud_port.h"
#include "catalog/companion/companion.h"
#include "files/descriptor.h"

// One step of the phone sync at a time: pull what the cloud logged, send what was edited here,
// and upload or retire at most one rendition. The worker calls `step` again and again, and waits
// between calls as the outcome says.
namespace vorlen::catalog::companion_job {

using companion::CompanionResult;

// Asked before every cloud call that fetches or changes data: whether phone sync is still
// available, for the same account as when the worker started.
using StillCurrent = std::function<bool()>;

struct Environment {
  const Path& installation;  // Holds this computer's installation id.
  const files::LibraryRoots& roots;
  const preview::PreviewStore& previews;
  // How long an original's drive may go without answering before the step leaves it for later.
  Duration original_patience = companion::original_patience;
  // Ends a read of an original at once when raised, as when the round's library is left.
  const CancellationToken* stop = nullptr;
};

// Moves one synced shoot one stage forward.
CompanionResult<StepOutcome> step(sqlite::Connection& db, const Environment& env,
                                  std::string_view library, std::string_view shoot,
                                  CloudPort& cloud, const StillCurrent& still_current);

// Pulls what the cloud logged for a library of which no shoot syncs here, such as the decisions
// that the phone makes about cards, and follows the cards when nothing came.
CompanionResult<StepOutcome> pull_library(sqlite::Connection& db, const Environment& env,
                                          std::string_view library, CloudPort& cloud,
                                          const StillCurrent& still_current);

// Sends the library's next batch of pending operations. None when there was nothing to send.
CompanionResult<std::optional<StepOutcome>> send_unacknowledged(sqlite::Connection& db,
                                                                std::string_view shoot,
                                                                std::string_view library,
                                                                CloudPort& cloud,
                                                                const StillCurrent& still_current);

// Pauses the shoot for the failure; with no shoot, only answers the pause. Offline or signed out,
// the library's shoots stop catching up, so that their photos can be edited meanwhile.
CompanionResult<StepOutcome> cloud_error(sqlite::Connection& db, std::string_view shoot,
                                         CloudFailure failure);

// Marks every synced shoot as catching up with the phone, which holds back edits of its photos
// until the cloud's side of it has been taken in. For when the worker first sees a catalog, while
// phone sync is available.
CompanionResult<void> mark_catching_up(sqlite::Connection& db);

// Where the next pull starts.
CompanionResult<std::int64_t> pull_cursor(sqlite::Connection& db, std::string_view library);
CompanionResult<void> save_pull_cursor(sqlite::Connection& db, std::string_view library,
                                       std::int64_t cursor);
// Why the library's pull stopped short of the log's end, and goes no further until that changes:
//   whole_call        an entry could not be taken in here
//   unresolved_limit  too many entries wait for others
//   refused_record    the cloud sent a record that is neither of this computer nor of the phone
NAMED_ENUM(PullStop, whole_call, unresolved_limit, refused_record);

CompanionResult<void> clear_pull_stop(sqlite::Connection& db, std::string_view library);
// Also lets the library's shoots be edited again, since they may not catch up soon.
CompanionResult<void> record_pull_stop(sqlite::Connection& db, std::string_view library,
                                       bool whole_call);
// Nothing while the last pull reached the end of what the cloud sent.
CompanionResult<std::optional<PullStop>> pull_stop(sqlite::Connection& db,
                                                   std::string_view library);

// Applies again the held entries that may apply now: those waiting for a record or a card's
// version, and any held for a minute. 100 at a time, going round.
CompanionResult<void> retry_ready_held(sqlite::Connection& db, std::string_view library);
CompanionResult<bool> has_held(sqlite::Connection& db, std::string_view library);
// False only when every held batch of the library waits for a card's version or behind another
// held entry, and at least one waits for a card's version: then the cards must be listed anew.
CompanionResult<bool> held_for_more_than_cards(sqlite::Connection& db, std::string_view library);

CompanionResult<std::vector<std::string>> subscribed_shoots(sqlite::Connection& db,
                                                            std::string_view library);
CompanionResult<bool> routed_delivery_done(sqlite::Connection& db, std::string_view library,
                                           std::int64_t seq, std::string_view record);
// With a field and id: whether that own operation has no receipt yet. Without: whether an own
// removal from a shoot of the record has none.
CompanionResult<bool> missing_own_receipt(
    sqlite::Connection& db, std::string_view library, std::string_view record,
    std::optional<std::pair<std::string_view, std::string_view>> field_and_id);
CompanionResult<bool> verified_own_join(sqlite::Connection& db, std::string_view library,
                                        std::int64_t seq, std::string_view record,
                                        const json::Value& snapshot);
CompanionResult<bool> acknowledge_own_drop(sqlite::Connection& db, std::string_view library,
                                           std::int64_t seq, std::string_view record);

// How far the listing of a library's card decisions has come.
namespace cards_progress {
struct Pending {};
struct Paging {
  std::int64_t head = 0;
  std::string after;
};
JSON_RECORD_WITH(Paging, strict, head, after);
struct Ready {};

using Progress = std::variant<Pending, Paging, Ready>;
JSON_UNION(Progress, external, Pending, Paging, Ready);
}  // namespace cards_progress

using CardsSnapshotProgress = cards_progress::Progress;

CompanionResult<void> save_cards_snapshot_progress(sqlite::Connection& db, std::string_view key,
                                                   const CardsSnapshotProgress& progress);
CompanionResult<CardsSnapshotProgress> cards_snapshot_progress(sqlite::Connection& db,
                                                               std::string_view key);

// Installs one page of the library's card decisions. `Pulled` or `Paused`.
CompanionResult<StepOutcome> catch_up_cards_snapshot(sqlite::Connection& db,
                                                     std::string_view library, std::string_view key,
                                                     const CardsSnapshotProgress& progress,
                                                     CloudPort& cloud);

// Takes one rendition back from the cloud, unless another row of the library still uses its blob.
CompanionResult<std::optional<CloudFailure>> retire_rendition(
    sqlite::Connection& db, std::string_view library, std::string_view shoot,
    std::string_view photo, companion::RenditionKind kind, std::string_view hash, CloudPort& cloud);

}  // namespace vorlen::catalog::companion_job
