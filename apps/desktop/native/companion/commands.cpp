/*
 * Answers the window's calls about phone sync and phone photos, and starts and stops the worker
 * that does the syncing. Most calls check that the build has a cloud, then the sign-in, then the
 * open catalog and its link to an account; they change rows there and leave the transfers to
 * others. `CompanionState` holds what calls and worker share: the identity, the sign-in last read,
 * the worker's thread and its stop. `startup` must provide the identity and the hooks before it
 * starts the worker. Calls in the "phone-sync" lane take their turns with a sign-in read
 * beforehand.
 */
#include "native/companion/commands.h"

#include "base/json/record.h"
#include "base/log.h"
#include "base/uuid.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/companion/companion.h"
#include "catalog/companion/companion_job.h"
#include "catalog/companion/phone_placement.h"
#include "catalog/sync/device.h"
#include "native/account/startup.h"
#include "native/bridge/reporting.h"
#include "native/browse/previews/image_protocol.h"
#include "native/companion/auth/config.h"
#include "native/companion/auth/connect.h"
#include "native/companion/worker.h"
#include "native/import/copy/copy_settings.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"
#include "native/platform/desktop.h"
#include "native/platform/dialogs.h"
#include "native/platform/process.h"
#include "native/telemetry/capture.h"
#include "preview/scheduler/culling_activity.h"

namespace vorlen::companion_ipc {
namespace {

using catalog::companion::CompanionLink;
using catalog::companion::ShootSyncState;
using catalog::companion::SyncOption;

// In seconds. It exceeds the 30 seconds that the cloud client asks for, so a client made from a
// fresh `Authority` has time to speak. At second 1000, a session that ends at 1060 is taken for
// ended and one that ends at 1061 is not.
constexpr std::int64_t session_margin = 60;

NAMED_ENUM(SyncErrorCode, unavailable, signed_out, sign_in_unknown, no_catalog, other_account,
           not_consented, not_confirmed, invalid_input);

struct SyncBoundaryError {
  SyncErrorCode code = SyncErrorCode::unavailable;
  std::string message;
};
JSON_RECORD(SyncBoundaryError, code, message);

// Sorts the failures for reporting, each as an expected one. Whatever has no case of its own,
// `no_catalog` and `sign_in_unknown` included, counts as `permission_denied`, and so would a code
// added later.
Failure classify(const SyncBoundaryError& error) {
  switch (error.code) {
    case SyncErrorCode::unavailable: return Failure::expected(ErrorCode::unavailable);
    case SyncErrorCode::invalid_input: return Failure::expected(ErrorCode::invalid_input);
    default: return Failure::expected(ErrorCode::permission_denied);
  }
}

template <class T>
using SyncResult = Result<T, SyncBoundaryError>;

SyncBoundaryError unavailable(std::string message) {
  return {SyncErrorCode::unavailable, std::move(message)};
}

// Why the decisions made in this library wait to go to the phone: the note of where the library
// is could not be written in `folder`, for the reason the system gave.
struct SendsHeldDto {
  std::string folder;
  std::string reason;
};
JSON_RECORD(SendsHeldDto, folder, reason);

// The defaults are the answer of a build without a cloud. `companion_snapshot` fills the fields in
// order and returns at the first condition that does not hold, so a later field keeps its default.
struct CompanionSnapshot {
  bool configured = false;
  bool signed_in = false;
  // False while who is signed in cannot be told yet, which is then no sign-out.
  bool sign_in_known = true;
  bool connected = false;
  bool consented = false;
  // Why decisions from the phone stopped arriving in this library, while they do not.
  std::optional<catalog::companion_job::PullStop> pull_stopped;
  // Why decisions made here wait to go to the phone, while they do.
  std::optional<SendsHeldDto> sends_held;
};
JSON_RECORD(CompanionSnapshot, configured, signed_in, sign_in_known, connected, consented,
            pull_stopped, sends_held);

struct StartRequest {
  std::vector<std::string> shoot_ids;
  SyncOption option = SyncOption::previews;
};
JSON_RECORD_WITH(StartRequest, camel_case, shoot_ids, option);

struct ChangeOptionRequest {
  std::string shoot_id;
  SyncOption option = SyncOption::previews;
};
JSON_RECORD_WITH(ChangeOptionRequest, camel_case, shoot_id, option);

// As made from a shoot id alone, this says that the shoot does not sync, with neither option nor
// reason.
struct StatusDto {
  std::string shoot_id;
  ShootSyncState state = ShootSyncState::not_synced;
  std::optional<SyncOption> option;
  std::optional<std::string> reason;  // The word of the failure that paused the shoot.
};
JSON_RECORD_WITH(StatusDto, camel_case, shoot_id, state, option, reason);

struct EstimateDto {
  json::Decimal photos;
  json::Decimal original_bytes;  // What sending the originals as well would add.
};
JSON_RECORD_WITH(EstimateDto, camel_case, photos, original_bytes);

NAMED_ENUM(AccountDeletionAction, status, request, keep);

struct AccountDeletionSnapshot {
  std::string status;  // As the cloud words it: "none", "requested" or "unavailable".
};
JSON_RECORD(AccountDeletionSnapshot, status);

struct WaitingCardDto {
  std::string label;
  json::Decimal count;
  std::optional<std::string> first_captured_at;
};
JSON_RECORD_WITH(WaitingCardDto, camel_case, label, count, first_captured_at);

bool configured(App& app) {
  return companion_cloud::base(app.settings()).has_value();
}

// The sign-in that the lane's call read before its turn, or one read now by any other call.
std::optional<Authority> authority_in_turn(App& app) {
  // What was handed in may be an empty optional, which is an answer too: nobody was signed in. It
  // is returned as it is, and the keyring is not asked again. Only where nothing, or something of
  // another type, was handed in does the call read the sign-in itself.
  if (const std::any* handed = bridge::handed_in()) {
    if (const auto* read = std::any_cast<std::optional<Authority>>(handed)) return *read;
  }
  return authority(app);
}

// Whether who is signed in can be told yet; until then nobody is taken for signed out.
bool sign_in_known(App& app) {
  const auto identity = app.state<CompanionState>().identity();
  // With no identity provided nothing is being read, so there is nothing to wait for.
  return !identity || identity->sign_in_known();
}

// Why a call that needs the sign-in found none, where `known` was asked before it looked: the
// account, once made, stays made, so a sign-in that was known then is known to be absent.
SyncBoundaryError no_sign_in(bool known, std::string signed_out_message) {
  if (!known) return {SyncErrorCode::sign_in_unknown, "Reading your sign-in…"};
  return {SyncErrorCode::signed_out, std::move(signed_out_message)};
}

// For calls that need the sign-in but not the catalog, or need it before they turn to the catalog.
SyncResult<Authority> require_authority(App& app) {
  if (!configured(app)) return fail(unavailable("Phone sync is not available in this build."));
  const bool known = sign_in_known(app);
  std::optional<Authority> found = authority_in_turn(app);
  if (!found) return fail(no_sign_in(known, "Sign in to sync with your phone."));
  return std::move(*found);
}

// Runs `body` on the open catalog with the link of the signed-in account, which it may create.
template <class Body>
auto with_linked_catalog(App& app, std::string signed_out_message, Body body)
    -> std::invoke_result_t<Body, sqlite::Connection&, std::optional<CompanionLink>,
                            const Authority&> {
  // The checks run from the cheapest to the catalog: build, sign-in, open library, link, account.
  // The first that fails gives the error, and `body` does not run.
  if (!configured(app)) return fail(unavailable("Phone sync is not available in this build."));
  const bool known = sign_in_known(app);
  const std::optional<Authority> signed_in = authority_in_turn(app);
  if (!signed_in) return fail(no_sign_in(known, std::move(signed_out_message)));
  // The sign-in is settled before the writer is taken, so a slow keyring does not hold up others
  // who need the catalog.
  return app.state<library::CatalogState>().with_writer(
      SyncBoundaryError{SyncErrorCode::no_catalog, "Open a library first."},
      [&](sqlite::Connection& db) -> decltype(body(db, std::nullopt, *signed_in)) {
        // Two layers: no result means that the link could not be read, and an empty one that this
        // library has none yet. The second is passed on to `body`, which decides what it means.
        const auto link = catalog::companion::link(db);
        if (!link) return fail(unavailable("Could not read the phone sync of this library."));
        // From here on `body` sees either no link or one of the signed-in account, and need not
        // compare accounts itself.
        if (*link && (*link)->account != signed_in->signed_in.user_id) {
          return fail(SyncBoundaryError{SyncErrorCode::other_account,
                                        "This library belongs to another account."});
        }
        return body(db, *link, *signed_in);
      });
}

CompanionSnapshot companion_snapshot(App& app) {
  CompanionSnapshot snapshot{.configured = configured(app)};
  if (!snapshot.configured) return snapshot;
  // Asked before the sign-in is looked up. The other way round, an account that became ready
  // between the two would be shown as signed out, though the look-up found nothing only because it
  // came too early.
  const bool known = sign_in_known(app);
  const std::optional<Authority> signed_in = authority(app);
  if (!signed_in) {
    snapshot.sign_in_known = known;
    return snapshot;
  }
  snapshot.signed_in = true;
  const auto credential = companion_auth::read(signed_in->env.vault, signed_in->signed_in.user_id);
  // A credential that cannot be read shows as not connected, the same as none.
  snapshot.connected = credential && *credential;
  // Held to the end of the function, so that consent, stop and held sends are read from one
  // library. Without an open library they keep their defaults.
  const auto writer = app.state<library::CatalogState>().lock();
  if (*writer) {
    const auto link = catalog::companion::link(**writer);
    snapshot.consented =
        link && *link && (*link)->account == signed_in->signed_in.user_id && (*link)->consented;
    // A link of another account tells nothing here: its pull stop and held sends are not shown to
    // this one.
    if (link && *link && (*link)->account == signed_in->signed_in.user_id) {
      // A stop that cannot be read is shown as none, since a snapshot has no error to give.
      snapshot.pull_stopped =
          catalog::companion_job::pull_stop(**writer, (*link)->library).value_or(std::nullopt);
      if (const auto held = catalog::sync::sends_held(**writer); held && *held) {
        snapshot.sends_held = SendsHeldDto{(*held)->folder, (*held)->reason};
      }
    }
  }
  return snapshot;
}

// Asks only the build's settings, not the keyring or the catalog, so it can be answered at once.
bool companion_request_visible(App& app) {
  return configured(app);
}

// Tells apart the endings that a user can bring about; the remaining errors are counted together
// as failed.
telemetry::CompanionCloudSignInOutcome sign_in_outcome(
    const Result<void, companion_auth::Error>& connected) {
  using Outcome = telemetry::CompanionCloudSignInOutcome;
  if (connected) return Outcome::connected;
  switch (connected.error()) {
    case companion_auth::Error::cancelled: return Outcome::cancelled;
    case companion_auth::Error::timed_out: return Outcome::timed_out;
    case companion_auth::Error::account_mismatch: return Outcome::account_mismatch;
    default: return Outcome::failed;
  }
}

// Connects for the one sign-in read here, named by its generation and user. The outcome is counted
// whichever way `connect` ends, but not when the call returns before it.
Result<void, companion_auth::Error> companion_connect(App& app) {
  if (!configured(app)) return fail(companion_auth::Error::unavailable);
  const std::optional<Authority> signed_in = authority(app);
  if (!signed_in) return fail(companion_auth::Error::unavailable);
  // `env` borrows the identity from `signed_in`, which must outlive the call to `connect`.
  // `authority` answers nothing without an identity, so there is one to borrow.
  const companion_auth::ConnectEnv env{
      signed_in->env.config,
      signed_in->env.base,
      *signed_in->env.identity,
      signed_in->env.vault,
      system_clock(),
      [&app](const std::string& url) { return app.platform().desktop->open_url(url).has_value(); }};
  const Result<void, companion_auth::Error> connected =
      companion_auth::connect(env, signed_in->signed_in.generation, signed_in->signed_in.user_id);
  telemetry::capture_host_if_enabled(
      telemetry::events::companion_cloud_sign_in(sign_in_outcome(connected)));
  return connected;
}

// Succeeds wherever there is a cloud, and does not tell whether a connection was under way.
Result<void, companion_auth::Error> companion_cancel_connect(App& app) {
  if (!configured(app)) return fail(companion_auth::Error::unavailable);
  companion_auth::cancel_connect();
  return {};
}

SyncResult<AccountDeletionSnapshot> companion_account_deletion(App& app,
                                                               AccountDeletionAction action) {
  const Authority signed_in = TRY(require_authority(app));
  auto cloud = companion_cloud::HttpCloud::create(signed_in.env, signed_in.signed_in);
  if (!cloud) return fail(unavailable("The cloud could not be reached."));
  // A quit does not wait for a cloud that is slow to answer.
  (*cloud)->stop = app.state<CompanionState>().stopping();
  const std::string_view method = action == AccountDeletionAction::status    ? "GET"
                                  : action == AccountDeletionAction::request ? "POST"
                                                                             : "DELETE";
  const auto answer = (*cloud)->account_deletion(method);
  if (!answer) {
    // The desktop's own sign-in was found above, so `signed_out` here concerns the companion's
    // credential. That is why the message asks to connect and not to sign in.
    return fail(answer.error() == catalog::companion_job::CloudFailure::signed_out
                    ? SyncBoundaryError{SyncErrorCode::signed_out,
                                        "Connect this computer for phone sync first."}
                    : unavailable("The cloud could not be reached."));
  }
  // An answer without a text in `status` is no failure of the call; it is shown as "unavailable".
  const std::string* status = (*answer)["status"].as_string();
  return AccountDeletionSnapshot{status ? *status : "unavailable"};
}

SyncResult<void> companion_consent(App& app) {
  return with_linked_catalog(
      app, "Sign in to sync with your phone.",
      [](sqlite::Connection& db, std::optional<CompanionLink> link,
         const Authority& signed_in) -> SyncResult<void> {
        // The first consent makes the link, with a new id for the cloud library. Any later one
        // keeps the link it finds, and with it the id, so the library stays the same one in the
        // cloud.
        CompanionLink consented =
            link.value_or(CompanionLink{Uuid::v4().text(), signed_in.signed_in.user_id, false});
        consented.consented = true;
        if (!catalog::companion::save_link(db, consented)) {
          return fail(unavailable("Could not save the consent."));
        }
        telemetry::capture_host_if_enabled(telemetry::events::shoot_sync_consented());
        return {};
      });
}

// Answers the id back if the shoot is in this library. `EXISTS` yields a row in either case, so a
// missing result is a failed query and not a missing shoot.
SyncResult<std::string> linked_shoot(sqlite::Connection& db, const std::string& shoot) {
  const auto exists = db.one<bool>("SELECT EXISTS (SELECT 1 FROM shoots WHERE uid = ?1)", shoot);
  if (!exists) return fail(unavailable("Could not read the shoots."));
  if (!*exists)
    return fail(SyncBoundaryError{SyncErrorCode::invalid_input, "There is no such shoot."});
  return shoot;
}

SyncResult<void> companion_start(App& app, const StartRequest& request) {
  return with_linked_catalog(
      app, "Sign in to sync with your phone.",
      [&](sqlite::Connection& db, std::optional<CompanionLink> link,
          const Authority&) -> SyncResult<void> {
        // A link may exist without consent, so both are checked.
        if (!link || !link->consented) {
          return fail(SyncBoundaryError{SyncErrorCode::not_consented,
                                        "Agree to send shoots to your phone first."});
        }
        // The whole list is checked before the first shoot begins, so one unknown id refuses the
        // request with nothing started.
        for (const std::string& shoot : request.shoot_ids) TRY(linked_shoot(db, shoot));
        for (const std::string& shoot : request.shoot_ids) {
          if (!catalog::companion::begin_shoot(db, shoot, link->library, request.option, true)) {
            return fail(unavailable("Could not start syncing the shoot."));
          }
        }
        telemetry::capture_host_if_enabled(telemetry::events::shoot_sync_started(
            telemetry::count_bucket(static_cast<std::int64_t>(request.shoot_ids.size()))));
        return {};
      });
}

SyncResult<std::vector<StatusDto>> companion_status(App& app,
                                                    const std::vector<std::string>& shoot_ids) {
  // A window that asks while nobody is signed in gets an empty list, not an error to show. The
  // same goes for a build without a cloud.
  if (!configured(app) || !authority(app)) return std::vector<StatusDto>();
  return app.state<library::CatalogState>().with_writer(
      SyncBoundaryError{SyncErrorCode::no_catalog, "Open a library first."},
      [&](sqlite::Connection& db) -> SyncResult<std::vector<StatusDto>> {
        std::vector<StatusDto> statuses;
        for (const std::string& shoot : shoot_ids) {
          // Here too an outer failure differs from an absent row. A shoot without a row is
          // answered as `not_synced`, while a failed query fails the whole call.
          const auto row = db.optional<std::pair<std::string, std::string>>(
              "SELECT state, sync_option FROM sync_shoots WHERE shoot_uid = ?1", shoot);
          // The setting holds JSON, so a plain read would give the word in its quotes;
          // `json_extract` with '$' takes them off.
          const auto reason = db.optional<std::string>(
              "SELECT json_extract(value, '$') FROM settings WHERE key = ?1",
              "companion.reason." + shoot);
          if (!row || !reason) return fail(unavailable("Could not read the sync of the shoots."));
          StatusDto status{shoot};
          if (*row) {
            // A state word that this build does not know shows as an error, and an unknown option
            // is left out.
            status.state = from_name<ShootSyncState>((*row)->first).value_or(ShootSyncState::error);
            status.option = from_name<SyncOption>((*row)->second);
          }
          // A reason found for a shoot in any other state is not passed on.
          if (status.state == ShootSyncState::paused) status.reason = *reason;
          statuses.push_back(std::move(status));
        }
        return statuses;
      });
}

// Needs no sign-in, as it only counts what the library holds.
SyncResult<EstimateDto> companion_estimate(App& app, const std::vector<std::string>& shoot_ids) {
  if (!configured(app)) return EstimateDto{};
  return app.state<library::CatalogState>().with_writer(
      SyncBoundaryError{SyncErrorCode::no_catalog, "Open a library first."},
      [&](sqlite::Connection& db) -> SyncResult<EstimateDto> {
        EstimateDto estimate;
        for (const std::string& shoot : shoot_ids) {
          // Images without a row in `image_meta` are counted as photos but add no bytes: three
          // images of 10, 20 and unknown size give 3 and 30. A shoot that is empty or unknown
          // gives 0 and 0, as `COALESCE` replaces the null that `SUM` yields over nothing.
          const auto row = db.one<std::pair<std::int64_t, std::int64_t>>(R"(
              SELECT COUNT(DISTINCT i.id), COALESCE(SUM(m.file_size), 0)
              FROM shoots s JOIN shoot_images si ON si.shoot_id = s.id
              JOIN images i ON i.id = si.image_id LEFT JOIN image_meta m ON m.image_id = i.id
              WHERE s.uid = ?1)",
                                                                         shoot);
          if (!row) return fail(unavailable("Could not read the shoots."));
          estimate.photos.value += row->first;
          estimate.original_bytes.value += row->second;
        }
        return estimate;
      });
}

SyncResult<void> companion_change_option(App& app, const ChangeOptionRequest& request) {
  return with_linked_catalog(
      app, "Sign in to sync with your phone.",
      [&](sqlite::Connection& db, std::optional<CompanionLink>,
          const Authority&) -> SyncResult<void> {
        // The outer layer is the query, the inner one whether the shoot has a sync state at all.
        // An option can only be changed where there is one.
        const auto state = catalog::companion::shoot_state(db, request.shoot_id);
        if (!state) return fail(unavailable("Could not read the sync of the shoot."));
        if (!*state) {
          return fail(SyncBoundaryError{SyncErrorCode::invalid_input, "The shoot does not sync."});
        }
        // Sending more starts at once; sending less is the worker's, which retires what went.
        const bool lowers = static_cast<int>(request.option) < static_cast<int>((*state)->option);
        // Lowering leaves the present option in `sync_shoots` and only records the wish. Raising
        // overwrites it at once, and so does choosing the same option again, which changes nothing
        // but the time.
        const auto changed = lowers ? db.execute(R"(
                         INSERT INTO sync_option_changes (shoot_uid, target_option, requested_at)
                         VALUES (?1, ?2, datetime('now')))",
                                                 request.shoot_id, name_of(request.option))
                                    : db.execute(R"(
                         UPDATE sync_shoots SET sync_option = ?2, updated_at = datetime('now')
                         WHERE shoot_uid = ?1)",
                                                 request.shoot_id, name_of(request.option));
        if (!changed) return fail(unavailable("Could not change what the shoot sends."));
        telemetry::capture_host_if_enabled(telemetry::events::shoot_sync_option_changed());
        return {};
      });
}

SyncResult<void> companion_stop(App& app, const std::string& shoot_id, bool confirmed) {
  if (!configured(app)) return fail(unavailable("Phone sync is not available in this build."));
  // Checked before the sign-in and the catalog, so an unconfirmed call touches neither.
  if (!confirmed) {
    return fail(SyncBoundaryError{SyncErrorCode::not_confirmed,
                                  "Stopping takes the shoot off your phone; confirm it first."});
  }
  return with_linked_catalog(
      app, "Sign in to sync with your phone.",
      [&](sqlite::Connection& db, std::optional<CompanionLink>,
          const Authority&) -> SyncResult<void> {
        // Only records the request, which starts in the phase 'delete' with no cursor. The row
        // comes from a `SELECT`, so a shoot that does not sync adds none and the call still
        // succeeds. `OR IGNORE` passes over a row that clashes with one already there, so a
        // repeated stop does not reset its phase and cursor.
        const auto stopped = db.execute(R"(
            INSERT OR IGNORE INTO sync_stop_requests (shoot_uid, phase, cursor, requested_at)
            SELECT shoot_uid, 'delete', NULL, datetime('now') FROM sync_shoots
            WHERE shoot_uid = ?1 AND state <> 'not_synced')",
                                        shoot_id);
        if (!stopped) return fail(unavailable("Could not stop syncing the shoot."));
        telemetry::capture_host_if_enabled(telemetry::events::shoot_sync_stop_requested());
        return {};
      });
}

SyncResult<std::vector<WaitingCardDto>> card_decisions_waiting(App& app) {
  if (!configured(app)) return std::vector<WaitingCardDto>();
  return with_linked_catalog(app, "Sign in to see card decisions.",
                             [](sqlite::Connection& db, std::optional<CompanionLink> link,
                                const Authority&) -> SyncResult<std::vector<WaitingCardDto>> {
                               // Decisions are kept by the id of the cloud library. Without a link
                               // there is no such id, and so none can be waiting.
                               if (!link) return std::vector<WaitingCardDto>();
                               const auto cards =
                                   catalog::card_decisions::waiting(db, link->library);
                               if (!cards)
                                 return fail(unavailable("Could not read card decisions."));
                               std::vector<WaitingCardDto> out;
                               for (const auto& card : *cards)
                                 out.push_back({card.label, card.count, card.first_captured_at});
                               return out;
                             });
}

// Answers how many decisions were cleared, as text; "0" also stands for a library without a link.
SyncResult<std::string> card_decisions_clear(App& app, const std::string& card_label) {
  return with_linked_catalog(
      app, "Sign in to clear card decisions.",
      [&](sqlite::Connection& db, std::optional<CompanionLink> link,
          const Authority&) -> SyncResult<std::string> {
        if (!link) return std::string("0");
        const auto cleared = catalog::card_decisions::clear_label(db, link->library, card_label);
        if (!cleared) return fail(unavailable("Could not clear card decisions."));
        // Clearing nothing succeeds but is not counted.
        if (*cleared != 0) {
          telemetry::capture_host_if_enabled(
              telemetry::events::card_decisions_cleared(telemetry::count_bucket(*cleared)));
        }
        return std::to_string(*cleared);
      });
}

struct PlacementShootDto {
  std::string shoot_id;
  std::string name;
  json::Decimal photos;
  json::Decimal placed;
  catalog::phone_placement::PlacementStatus status =
      catalog::phone_placement::PlacementStatus::offered;
  std::optional<std::string> failure;  // Why placing stopped for now.
};
JSON_RECORD_WITH(PlacementShootDto, camel_case, shoot_id, name, photos, placed, status, failure);

struct PhonePlacementDto {
  std::vector<PlacementShootDto> shoots;
};
JSON_RECORD(PhonePlacementDto, shoots);

SyncResult<PhonePlacementDto> phone_placement_snapshot(App& app) {
  // Signed out or without a cloud, no phone shoots are offered, and that is not an error.
  if (!configured(app) || !authority(app)) return PhonePlacementDto{};
  return app.state<library::CatalogState>().with_writer(
      SyncBoundaryError{SyncErrorCode::no_catalog, "Open a library first."},
      [&](sqlite::Connection& db) -> SyncResult<PhonePlacementDto> {
        const auto offered = catalog::phone_placement::offered_shoots(db);
        if (!offered) return fail(unavailable("Could not read the phone shoots."));
        PhonePlacementDto snapshot;
        for (const auto& shoot : *offered) {
          // Both parts are subqueries, so there is one row even when neither finds anything: a
          // count of 0 and a null. The null leaves `failure` empty, which means that no retry is
          // noted for the shoot.
          const auto progress = db.one<std::pair<std::int64_t, std::optional<std::string>>>(
              R"(
                  SELECT (SELECT COUNT(*) FROM phone_photos WHERE shoot_uid = ?1 AND placed = 1),
                         (SELECT json_extract(value, '$') FROM settings WHERE key = ?2))",
              shoot.shoot_uid, "phone_place.retry." + shoot.shoot_uid);
          if (!progress) return fail(unavailable("Could not read the phone shoots."));
          snapshot.shoots.push_back({shoot.shoot_uid,
                                     shoot.name,
                                     {shoot.photos},
                                     {progress->first},
                                     shoot.status,
                                     progress->second});
        }
        return snapshot;
      });
}

// Every shoot named is a shoot of the phone.
SyncResult<void> require_phone_shoots(sqlite::Connection& db,
                                      const std::vector<std::string>& shoot_ids) {
  for (const std::string& shoot : shoot_ids) {
    const auto known =
        db.one<bool>("SELECT EXISTS (SELECT 1 FROM phone_shoots WHERE shoot_uid = ?1)", shoot);
    if (!known) return fail(unavailable("Could not read the phone shoots."));
    if (!*known) {
      return fail(SyncBoundaryError{SyncErrorCode::invalid_input, "There is no such phone shoot."});
    }
  }
  return {};
}

// Changes each named shoot of the phone with `change`, which answers whether it could.
template <class Change>
SyncResult<void> change_phone_shoots(App& app, const std::vector<std::string>& shoot_ids,
                                     std::string_view failed, Change change) {
  return with_linked_catalog(app, "Sign in to place phone photos.",
                             [&](sqlite::Connection& db, std::optional<CompanionLink>,
                                 const Authority&) -> SyncResult<void> {
                               // Refuses the request before the first change if any of the ids is
                               // not a phone shoot.
                               TRY(require_phone_shoots(db, shoot_ids));
                               for (const std::string& shoot : shoot_ids) {
                                 if (!change(db, shoot))
                                   return fail(unavailable(std::string(failed)));
                               }
                               return {};
                             });
}

SyncResult<void> phone_placement_later(App& app, const std::vector<std::string>& shoot_ids) {
  TRY(change_phone_shoots(app, shoot_ids, "Could not put the phone shoots off.",
                          [](sqlite::Connection& db, const std::string& shoot) {
                            // A shoot in another state than these two matches no row and stays as
                            // it is. That is still a success, as only a failed statement counts as
                            // one that could not be done.
                            return db
                                .execute(R"(
                                UPDATE phone_shoots SET prompt_state = 'deferred'
                                WHERE shoot_uid = ?1 AND prompt_state IN ('pending', 'placing'))",
                                         shoot)
                                .has_value();
                          }));
  // Reached only when every shoot was changed, as `TRY` returns the first error.
  telemetry::capture_host_if_enabled(telemetry::events::phone_placement_deferred());
  return {};
}

// Keeps the pinned folder of a choice, or turns the reason it was refused into a message for the
// user.
SyncResult<files::PinnedLocation> pinned(files::LocationResult<files::ChosenLocation> chosen) {
  if (!chosen) {
    return fail(SyncBoundaryError{SyncErrorCode::invalid_input,
                                  std::string(files::message_of(chosen.error()))});
  }
  return std::move(chosen->pinned);
}

// Where the photos go without a choice: the folder that new shoots are copied to.
SyncResult<files::PinnedLocation> default_destination(App& app) {
  // Three outcomes: a saved folder is used, a saved one that cannot be read stops the call, and
  // with none saved the default under the home folder is taken.
  const auto saved = import_ipc::read_location(app, import_ipc::new_shoots_location);
  if (saved && *saved) return **saved;
  // The user's choice, which cannot be read, is not to be passed over for the default.
  if (!saved && settings::option_file(app, import_ipc::new_shoots_location)) {
    return fail(unavailable("The setting \"Copy photos to\" could not be read."));
  }
  const std::optional<Path> home = platform::home_folder();
  if (!home) return fail(unavailable("There is no home folder."));
  return pinned(files::create_default_location(*home, {}));
}

SyncResult<bool> phone_placement_start(App& app, const std::vector<std::string>& shoot_ids,
                                       bool choose_folder) {
  // Asked first, so that nobody picks a folder only to learn that a sign-in is missing. The result
  // is not kept, because the dialog may stay open for long; `with_linked_catalog` looks again
  // afterwards.
  TRY(require_authority(app));
  files::PinnedLocation destination;
  if (choose_folder) {
    const platform::Picked picked = app.platform().dialogs->pick_folder(std::nullopt);
    if (!picked) return fail(unavailable("No folder could be chosen."));
    // Closing the dialog without a choice is no error: the answer is false, and nothing was
    // started.
    if (!*picked) return false;
    // The look at the folder is limited in time, as a network or sleeping drive may not answer. An
    // empty optional means that the time ran out; a result inside it may still be a refusal of the
    // folder.
    std::optional<files::LocationResult<files::ChosenLocation>> chosen =
        files::pin_location_within(files::location_look_limit, **picked, {});
    if (!chosen) return fail(unavailable("That folder's drive did not answer."));
    destination = TRY(pinned(std::move(*chosen)));
  } else {
    destination = TRY(default_destination(app));
  }
  // Written once, before the catalog is taken, and stored with each shoot, so a whole request goes
  // to the same place. Dialog and drive are done with by now and cannot hold up the writer.
  const std::string destination_json = json::write(destination);
  return with_linked_catalog(
      app, "Sign in to place phone photos.",
      [&](sqlite::Connection& db, std::optional<CompanionLink>,
          const Authority&) -> SyncResult<bool> {
        TRY(require_phone_shoots(db, shoot_ids));
        // A function of its own, so that `TRY` leaves only the transaction and the failure can be
        // turned into one message. Job, state and retry note of all the shoots are committed
        // together.
        const auto started = [&]() -> SqlResult<void> {
          // An immediate transaction takes SQLite's write lock at the start, so a busy database
          // shows here and not halfway through the list.
          sqlite::Transaction transaction = TRY(db.begin_immediate());
          for (const std::string& shoot : shoot_ids) {
            // Starting a shoot again replaces the destination of the job it already has.
            TRY(db.execute(R"(
                INSERT INTO phone_place_jobs (shoot_uid, pinned_json) VALUES (?1, ?2)
                ON CONFLICT (shoot_uid) DO UPDATE SET pinned_json = excluded.pinned_json)",
                           shoot, destination_json));
            // A shoot that is complete keeps that state; a deferred one is taken up again.
            TRY(db.execute(R"(
                UPDATE phone_shoots SET prompt_state = 'placing'
                WHERE shoot_uid = ?1 AND prompt_state <> 'complete')",
                           shoot));
            // This is the note that `phone_placement_snapshot` shows as the failure. A new start
            // must not show the old one.
            TRY(db.execute("DELETE FROM settings WHERE key = ?1", "phone_place.retry." + shoot));
          }
          TRY(transaction.commit());
          return {};
        }();
        if (!started) return fail(unavailable("Could not start placing the phone shoots."));
        telemetry::capture_host_if_enabled(telemetry::events::phone_placement_started(
            telemetry::count_bucket(static_cast<std::int64_t>(shoot_ids.size()))));
        return true;
      });
}

// The photos stay in the cloud at full resolution, and the shoots are no longer offered.
SyncResult<void> phone_placement_keep_full_res(App& app,
                                               const std::vector<std::string>& shoot_ids) {
  TRY(change_phone_shoots(app, shoot_ids, "Could not keep the phone shoots as they are.",
                          [](sqlite::Connection& db, const std::string& shoot) {
                            // The value is a JSON text, hence the double quotes inside the SQL
                            // string, as settings are read through `json_extract`. Choosing this
                            // twice merely replaces the row.
                            return db
                                .execute(R"(
                                INSERT OR REPLACE INTO settings (key, value, updated_at)
                                VALUES (?1, '"dismissed"', datetime('now')))",
                                         "phone_place.unavailable." + shoot)
                                .has_value();
                          }));
  telemetry::capture_host_if_enabled(telemetry::events::phone_full_res_kept(
      telemetry::count_bucket(static_cast<std::int64_t>(shoot_ids.size()))));
  return {};
}

// The sign-in as it is when asked, which the account area may provide after the worker started.
// What the worker's round reads is kept for the work that may use it in memory, such as the first
// phone photo's preview after a launch.
class LateIdentity final : public companion_auth::Identity {
 public:
  explicit LateIdentity(CompanionState& state) : state_(state) {}

  // Asks the identity that the state has now, not the one it had when the worker was made. The
  // local copy of the pointer keeps that identity alive through the call, even if another one is
  // set meanwhile.
  std::optional<companion_auth::SignedIn> current() const override {
    const auto identity = state_.identity();
    std::optional<companion_auth::SignedIn> signed_in =
        identity ? identity->current() : std::nullopt;
    // An absent sign-in is remembered too, so that a sign-out replaces the earlier one in memory.
    state_.remember_sign_in(signed_in);
    return signed_in;
  }
  bool sign_in_known() const override {
    const auto identity = state_.identity();
    return !identity || identity->sign_in_known();
  }
  // Answers false without running `action` while there is no identity.
  bool while_current(std::uint64_t generation, std::string_view user_id,
                     const std::function<void()>& action) override {
    const auto identity = state_.identity();
    return identity && identity->while_current(generation, user_id, action);
  }

 private:
  CompanionState& state_;
};

// The desktop's sign-in as the account keeps it.
class AccountIdentity final : public companion_auth::Identity {
 public:
  explicit AccountIdentity(const account::startup::Startup& startup) : startup_(startup) {}

  std::optional<companion_auth::SignedIn> current() const override {
    const auto store = this->store();
    if (!store) return std::nullopt;
    // A session that cannot be read and a missing one both give nobody. Callers who must tell them
    // from "not yet" ask `sign_in_known`.
    auto session = store->identity_session();
    if (!session || !*session) return std::nullopt;
    const auto& [generation, saved] = **session;
    // The saved expiry is unsigned. Cast directly, 2^63 or more could turn negative and read as
    // long past, so it is held to the largest signed value first.
    return companion_auth::SignedIn{
        generation, saved.user_id,
        static_cast<std::int64_t>(
            std::min<std::uint64_t>(saved.expires_at, std::numeric_limits<std::int64_t>::max()))};
  }
  // The account is made at a launch, reading the keyring, for as long as the keyring takes.
  bool sign_in_known() const override {
    // Only `busy` counts as not known. A start of the account that ended in any other way is
    // final, and the absence of a sign-in may then be believed.
    return startup_.status().status != account::startup::Status::busy;
  }
  bool while_current(std::uint64_t generation, std::string_view user_id,
                     const std::function<void()>& action) override {
    const auto store = this->store();
    return store && store->with_identity_authority(generation, std::string(user_id), action);
  }

 private:
  // Null until the account is ready, which `current` tells as nobody and `while_current` as false.
  // The pointer returned points to the store but owns the account, so the store cannot vanish
  // while a caller uses it.
  std::shared_ptr<session::auth_state::AuthStore> store() const {
    const account::startup::Startup::Answer answer = startup_.status();
    if (answer.status != account::startup::Status::ready || !answer.account) return nullptr;
    // The store lives as long as the account that shares it.
    return {answer.account, &answer.account->store()};
  }

  const account::startup::Startup& startup_;
};

}  // namespace

// Replaced under the lock, as the worker's thread and the calls read it at any time.
void CompanionState::set_identity(std::shared_ptr<companion_auth::Identity> identity) {
  *identity_.lock() = std::move(identity);
}

// Put together anew at each call, so it holds the identity of that moment. The vault's name comes
// from the release identifier, which keeps the credentials of differently named releases apart.
companion_cloud::CloudEnv CompanionState::cloud_env() const {
  const bridge::BuildSettings& settings = app_.settings();
  companion_cloud::CloudEnv env{
      companion_cloud::base(settings),
      identity(),
      companion_auth::config(settings),
      {app_.platform().keyring, settings.release_identifier + ".companion"}};
  // Without a cloud the rest is emptied too, so nobody finds an identity or a keyring to use with
  // no cloud behind it.
  if (!env.base) env = {};
  return env;
}

void CompanionState::start_worker() {
  // Held until the thread is stored, so two calls cannot start two workers. Once `stop_` is
  // cancelled a later call starts none either.
  const auto worker = worker_.lock();
  if (*worker || stop_.is_cancelled() || !companion_cloud::base(app_.settings()) ||
      !app_.data_folder()) {
    return;
  }
  auto& catalog = app_.state<library::CatalogState>();
  WorkerEnv env{
      .open_catalog = [&catalog]() -> SqlResult<std::optional<OpenCatalog>> {
        // The worker gets a connection of its own, together with the opening it belongs to.
        // Nothing here means that no library is open.
        std::optional<library::CatalogState::OpenedWorker> opened =
            TRY(catalog.open_worker_in_opening());
        // A connection that cannot be bound for sync is treated like no open library, so the
        // worker does not sync through it.
        if (!opened || !catalog.bind_sync(opened->db, catalog::sync::BindingTurn::again))
          return std::nullopt;
        return OpenCatalog{std::move(opened->db), opened->opening};
      },
      .installation = *app_.data_folder(),
      .roots = &catalog.roots(),
      .previews = [this] { return app_.state<image_protocol::ImageProtocolState>().store(); },
      .cloud = cloud_env(),
      .wait_for_culling =
          [this](const CancellationToken& stop) {
            return app_.state<preview::CullingActivity>().wait_until_idle(stop);
          },
      .catalog_changed = [this] { library::publish_catalog_changed(app_); },
      .wakeup = wakeup_};
  // The sign-in may be provided later; the worker asks for it at every round.
  env.cloud.identity = std::make_shared<LateIdentity>(*this);
  // Kept until the thread returns, or fails, whichever way it does.
  auto ended = std::make_shared<std::promise<void>>();
  // Taken before the thread starts, so `stop_worker` finds a future to wait on whenever there is a
  // thread.
  worker_ended_ = ended->get_future().share();
  // The promise is never given a value. The thread's function holds it, and once the last holder
  // lets go of it the future becomes ready by itself, whether `run` returned or threw.
  auto thread = reported::spawn_reported(
      "companion-sync", std::nullopt,
      [worker = Worker(std::move(env)), stop = stop_, ended]() mutable { worker.run(stop); });
  // If no thread could be started `worker_` stays empty: `stop_worker` then has nothing to wait
  // for, and a later start may try again.
  if (thread) *worker = std::move(*thread);
}

void CompanionState::library_opened() {
  if (!companion_cloud::base(app_.settings()) || !app_.data_folder()) return;
  // Who is signed in is the keyring's to say, which the worker asks; its round clears the marks
  // where the cloud is out of reach, nobody is signed in, or the library is another account's.
  {
    const auto writer = app_.state<library::CatalogState>().lock();
    if (!*writer) return;
    const auto linked = catalog::companion::link(**writer);
    // A library without a link has nothing to catch up with. A failure is only logged, since the
    // opening itself must go on.
    if (linked && *linked && !catalog::companion_job::mark_catching_up(**writer)) {
      log_line("companion: the shoots of the opened library could not be marked to catch up");
    }
  }
  // The writer was let go at the end of the block above, so the woken worker does not run straight
  // into that lock.
  wakeup_->wake();
}

void CompanionState::stop_worker(std::chrono::milliseconds patience) {
  // Cancelled before the lock is asked for, so the worker begins to end as early as possible, and
  // even where there is none a later start is refused.
  stop_.cancel();
  const auto worker = worker_.lock();
  if (!*worker) return;
  // The wait ends early when the thread is done, and `join` then returns almost at once. Otherwise
  // the thread is detached, so that quitting takes no longer than `patience`.
  if (worker_ended_.wait_for(patience) == std::future_status::ready) {
    (*worker)->join();
  } else {
    log_bare("phone sync was still waiting at quit; it was left behind");
    (*worker)->detach();
  }
  worker->reset();
}

// The cloud's copy of a phone photo's preview that is not yet placed, asked for with the sign-in
// in memory where it will do, and ended once `cancel` is.
std::optional<image_protocol::ImageProtocolState::RemoteFetch> phone_preview(
    App& app, const preview::PreviewKey& key) {
  // The id of the cloud library and the hash of the rendition, which may be null. The catalog is
  // asked only for these two and its lock is gone before anything is fetched.
  std::optional<std::pair<std::string, std::optional<std::string>>> blob;
  {
    const auto writer = app.state<library::CatalogState>().lock();
    if (!*writer) return std::nullopt;
    // The kind picks the column: 'thumb' the thumb's hash, any other the preview's. A failed query
    // is treated like an unknown photo.
    blob = (*writer)
               ->optional<std::pair<std::string, std::optional<std::string>>>(
                   R"(
                       SELECT s.cloud_library_uid,
                              CASE WHEN ?2 = 'thumb' THEN p.thumb_hash ELSE p.preview_hash END
                       FROM phone_photos p JOIN phone_shoots s ON s.shoot_uid = p.shoot_uid
                       WHERE p.photo_uid = ?1 AND p.placed = 0)",
                   key.uid, name_of(key.kind))
               .value_or(std::nullopt);
  }
  // No row means that the photo is not the phone's, or is placed by now; no hash means that there
  // is no such rendition to ask for. In either case no fetch is offered.
  if (!blob || !blob->second) return std::nullopt;
  // Runs later than the look-up, so it owns copies of the key, the library and the hash. Nothing
  // in it fails aloud: each missing step answers no preview.
  return [&app, key, library = std::move(blob->first), hash = std::move(*blob->second)](
             const image_protocol::ImageProtocolState::KeepPreview& keep,
             const CancellationToken& cancel) -> std::optional<Bytes> {
    // In bytes, 10 MiB; a larger answer is refused by `download_blob`.
    constexpr std::uint64_t limit = 10 * 1024 * 1024;
    std::optional<Authority> signed_in = authority_in_memory(app);
    if (!signed_in) signed_in = authority(app);
    // Reading the sign-in may have waited on the keyring, so the cancel is looked at again before
    // a request is made.
    if (!signed_in || cancel.is_cancelled()) return std::nullopt;
    auto cloud = companion_cloud::HttpCloud::create(signed_in->env, signed_in->signed_in);
    if (!cloud) return std::nullopt;
    (*cloud)->stop = cancel;
    const auto kind = key.kind == preview::PreviewKind::thumb
                          ? companion_cloud::RenditionKind::thumb
                          : companion_cloud::RenditionKind::preview;
    auto bytes = (*cloud)->download_blob(library, kind, hash, limit);
    // Bytes that `keep` could not store are not answered either, and the photo is not marked as
    // cached.
    if (!bytes || !keep(*bytes)) return std::nullopt;
    // Locked again only now, so the download did not hold the catalog. The library may have been
    // closed meanwhile; then the mark is left out and the bytes are still answered.
    const auto writer = app.state<library::CatalogState>().lock();
    if (*writer) {
      (void)catalog::phone_placement::mark_cached(**writer, key.uid,
                                                  key.kind == preview::PreviewKind::thumb, hash);
    }
    return std::move(*bytes);
  };
}

void startup(App& app) {
  if (!configured(app)) return;
  auto& account = app.state<account::startup::Startup>();
  // Provided before the hooks and the worker below, which read the sign-in through the state.
  app.state<CompanionState>().set_identity(std::make_shared<AccountIdentity>(account));
  // Signing out takes this computer's phone-sync tokens of that account with it.
  account.on_signed_out.add([&app](const std::string& user) {
    // Read at the time of the sign-out. An env without a cloud has no keyring, and then there is
    // nothing to remove.
    const companion_cloud::CloudEnv env = app.state<CompanionState>().cloud_env();
    if (env.vault.keyring && !companion_auth::remove(env.vault, env.config, user)) {
      log_line("companion: the credential of a signed-out account could not be removed");
      account_ipc::credential_removal_failed();
    }
  });
  app.state<image_protocol::ImageProtocolState>().set_remote_previews(
      [&app](const preview::PreviewKey& key) { return phone_preview(app, key); });
  // Each opening marks the shoots to catch up at once; the worker clears the marks where it finds
  // the cloud out of reach.
  app.state<library::CatalogState>().on_opened.add(
      [&app] { app.state<CompanionState>().library_opened(); });
  // Last, when the identity and the hooks are in place.
  app.state<CompanionState>().start_worker();
}

void shut_down(App& app) {
  constexpr std::chrono::seconds worker_patience(3);
  app.state<CompanionState>().stop_worker(worker_patience);
}

// Reads the sign-in from the account, which may wait on the keyring; `authority_in_memory` is the
// way around that. Nothing is answered without a cloud, an identity or a keyring, so holders of an
// `Authority` may use these unchecked.
std::optional<Authority> authority(App& app) {
  companion_cloud::CloudEnv env = app.state<CompanionState>().cloud_env();
  if (!env.base || !env.identity || !env.vault.keyring) return std::nullopt;
  const std::optional<companion_auth::SignedIn> signed_in = env.identity->current();
  // Remembered before the expiry is judged, so that memory holds what was read, even if that is
  // nobody. `authority_in_memory` judges the expiry for itself.
  app.state<CompanionState>().remember_sign_in(signed_in);
  if (!signed_in || signed_in->expires_at <= env.clock->unix_seconds() + session_margin) {
    return std::nullopt;
  }
  return Authority{std::move(env), *signed_in};
}

// An empty answer means only that memory will not do, not that nobody is signed in; a caller then
// turns to `authority`, as `phone_preview` does.
std::optional<Authority> authority_in_memory(App& app) {
  companion_cloud::CloudEnv env = app.state<CompanionState>().cloud_env();
  if (!env.base || !env.identity || !env.vault.keyring) return std::nullopt;
  const std::optional<companion_auth::SignedIn> remembered =
      app.state<CompanionState>().remembered_sign_in();
  // The empty action makes `while_current` a mere question: whether the generation and user
  // remembered are still the ones signed in. Without it a sign-in ended since would still be used.
  if (!remembered || remembered->expires_at <= env.clock->unix_seconds() + session_margin ||
      !env.identity->while_current(remembered->generation, remembered->user_id, [] {})) {
    return std::nullopt;
  }
  return Authority{std::move(env), *remembered};
}

void add_states(App& app) {
  app.add_state<CompanionState>(app);
}

// The names in quotes are the arguments as the window sends them, in the order of the function's
// parameters.
void add_commands(bridge::CommandTable& table) {
  COMMAND(table, async, companion_snapshot);
  COMMAND(table, sync, companion_request_visible);
  table.document("companion_request_visible",
                 "True when this build is set up for the companion's cloud service.");
  COMMAND(table, async, companion_account_deletion, "action");
  COMMAND(table, async, companion_connect);
  table.document(
      "companion_connect",
      "Connects the companion through the browser; null once it is connected, otherwise why not.");
  COMMAND(table, sync, companion_cancel_connect);
  LIBRARY_COMMAND(table, serial, companion_consent);
  LIBRARY_COMMAND(table, serial, companion_start, "request");
  // `async`, as it asks for the sign-in, which may wait on the keyring. `companion_estimate` below
  // asks for none.
  COMMAND(table, async, companion_status, "shootIds");
  COMMAND(table, sync, companion_estimate, "shootIds");
  LIBRARY_COMMAND(table, serial, companion_change_option, "request");
  LIBRARY_COMMAND(table, serial, companion_stop, "shootId", "confirmed");
  COMMAND(table, async, phone_placement_snapshot);
  LIBRARY_COMMAND(table, serial, phone_placement_later, "shootIds");
  // Not `serial` like the other changes, because it may wait on a dialog and a drive; in the lane
  // it would hold up the calls behind it. Its order after them is kept by `reads` below.
  LIBRARY_COMMAND(table, async, phone_placement_start, "shootIds", "chooseFolder");
  LIBRARY_COMMAND(table, serial, phone_placement_keep_full_res, "shootIds");
  // Outside the lane, so nothing is handed to it and it reads the sign-in itself.
  COMMAND(table, async, card_decisions_waiting);
  LIBRARY_COMMAND(table, serial, card_decisions_clear, "cardLabel");
  // Each needs the sign-in, and what they change depends on what came before: consent, then a
  // start, then its option or stop.
  table.share_lane("phone-sync", {"companion_consent", "companion_start", "companion_change_option",
                                  "companion_stop", "phone_placement_later",
                                  "phone_placement_keep_full_res", "card_decisions_clear"});
  // The keyring may wait for the user to unlock it, and a switch of library or a quit, which wait
  // for the lane, must not wait for that: each call reads the sign-in before it takes its turn,
  // and is handed what it read, so that it asks the keyring nothing in its turn.
  table.before_turn("phone-sync", [](App& app) { return std::any(authority(app)); });
  // It places the shoots as "Later" and "Keep full resolution" sent before it left them.
  table.reads({"phone_placement_start"}, {bridge::sync_queue, "phone-sync"});
}

}  // namespace vorlen::companion_ipc
