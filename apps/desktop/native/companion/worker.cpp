#include "native/companion/worker.h"

#include <algorithm>

#include "base/log.h"
#include "catalog/search/revision.h"
#include "catalog/sync/error.h"
#include "native/telemetry/capture.h"

namespace vorlen::companion_ipc {
namespace {

using catalog::companion::CompanionError;
using catalog::companion_job::CloudResult;
using telemetry::CompanionStepFailureReason;
using Kind = StepOutcome::Kind;

bool made_progress(const StepOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::worked:
    case Kind::sent:
    case Kind::pulled:
    case Kind::uploaded:
    case Kind::retired:
    case Kind::scanned: return true;
    default: return false;
  }
}

std::string cards_key(std::string_view library) {
  return "companion.cards_snapshot." + std::string(library);
}

std::optional<std::string> stored_word(sqlite::Connection& db, const std::string& key) {
  return db
      .optional<std::string>("SELECT json_extract(value, '$') FROM settings WHERE key = ?1", key)
      .value_or(std::nullopt);
}

std::optional<std::string> pull_stop(sqlite::Connection& db, std::string_view library) {
  return stored_word(db, "companion.pull_stopped." + std::string(library));
}

CompanionStepFailureReason failure_reason(const CompanionError& error) {
  switch (error.kind) {
    case CompanionError::Kind::sqlite: return CompanionStepFailureReason::catalog_error;
    case CompanionError::Kind::sync: return CompanionStepFailureReason::sync_error;
    case CompanionError::Kind::placement: return CompanionStepFailureReason::source_error;
    case CompanionError::Kind::not_linked:
    case CompanionError::Kind::not_synced:
    case CompanionError::Kind::invalid_stored: break;
  }
  return CompanionStepFailureReason::invalid_state;
}

telemetry::CountBucket shoot_photos(sqlite::Connection& db, std::string_view shoot) {
  const SqlResult<std::int64_t> photos = db.one<std::int64_t>(R"(
      SELECT COUNT(*) FROM shoot_images si JOIN shoots s ON s.id = si.shoot_id WHERE s.uid = ?1)",
                                                              shoot);
  return telemetry::count_bucket(photos.value_or(0));
}

// The client as a step sees it. A registration that failed may still have reached the cloud, its
// answer lost on the way back, so this computer goes on as the device it already is rather than
// registering a second time; only the blob-device registration is asked again.
class AdoptingCloud final : public catalog::companion_job::CloudPort {
 public:
  explicit AdoptingCloud(companion_cloud::HttpCloud& cloud) : cloud_(cloud) {}

  CloudResult<void> register_device(std::string_view library, std::string_view device) override {
    CloudResult<void> registered = cloud_.register_device(library, device);
    // Signed out means the cloud never took the request, so there is nothing to adopt.
    if (!registered && registered.error() != CloudFailure::signed_out) {
      cloud_.use_existing_registration(std::string(library), std::string(device));
    }
    return registered;
  }

  CloudResult<void> ensure_library(std::string_view library) override {
    return cloud_.ensure_library(library);
  }
  CloudResult<std::vector<catalog::companion_job::Delivery>> pull(std::string_view library,
                                                                  std::string_view device,
                                                                  std::int64_t cursor) override {
    return cloud_.pull(library, device, cursor);
  }
  CloudResult<std::vector<catalog::companion_job::Receipt>> send(
      std::string_view library, const std::vector<catalog::sync::Operation>& operations) override {
    return cloud_.send(library, operations);
  }
  CloudResult<std::vector<std::pair<std::string, json::Value>>> subscribe(
      std::string_view library, std::string_view device, const std::vector<std::string>& shoots,
      std::int64_t cursor) override {
    return cloud_.subscribe(library, device, shoots, cursor);
  }
  CloudResult<void> unsubscribe(std::string_view library, std::string_view device,
                                const std::vector<std::string>& remaining,
                                std::int64_t cursor) override {
    return cloud_.unsubscribe(library, device, remaining, cursor);
  }
  CloudResult<void> upload(std::string_view library, catalog::companion::RenditionKind kind,
                           std::string_view hash, ByteView bytes) override {
    return cloud_.upload(library, kind, hash, bytes);
  }
  CloudResult<void> delete_(std::string_view library, catalog::companion::RenditionKind kind,
                            std::string_view hash) override {
    return cloud_.delete_(library, kind, hash);
  }
  CloudResult<catalog::companion_job::BootstrapPage> cards_snapshot_page(
      std::string_view library, std::optional<std::string_view> after,
      std::optional<std::int64_t> at) override {
    return cloud_.cards_snapshot_page(library, after, at);
  }

 private:
  companion_cloud::HttpCloud& cloud_;
};

// What the library shows, as far as a round can change it. The catalog's revision follows what a
// search can find; a photo's rotation, which a round pulls from the phone too, it does not follow,
// and widening it would make every open search stale at each turn. So the round's own connection
// counts those changes as well.
struct Shown {
  std::optional<std::int64_t> revision;  // None when unread, which tells of no change.
  std::optional<std::int64_t> unrevised;

  bool operator==(const Shown&) const = default;
};

SqlResult<void> count_unrevised_changes(sqlite::Connection& db) {
  return db.execute_batch(R"(
      CREATE TEMP TABLE IF NOT EXISTS round_unrevised_changes (changes INTEGER NOT NULL);
      INSERT INTO temp.round_unrevised_changes SELECT 0
        WHERE NOT EXISTS (SELECT 1 FROM temp.round_unrevised_changes);
      CREATE TEMP TRIGGER IF NOT EXISTS round_rotation_changed
      AFTER UPDATE OF rotation ON main.images WHEN OLD.rotation IS NOT NEW.rotation
      BEGIN UPDATE round_unrevised_changes SET changes = changes + 1; END;)");
}

Shown shown(sqlite::Connection& db) {
  const SqlResult<std::int64_t> revision = catalog::search::revision(db);
  const SqlResult<std::int64_t> unrevised =
      db.one<std::int64_t>("SELECT changes FROM temp.round_unrevised_changes");
  return {revision ? std::optional(*revision) : std::nullopt,
          unrevised ? std::optional(*unrevised) : std::nullopt};
}

// Tells of what the round has changed since it last told, each time it is asked, so that what is
// on screen is what is decided, also while the originals of a phone shoot come down or the round
// waits for culling to pause.
// Over the round's connection, which the placement may let go and take again.
class ChangesTold {
 public:
  ChangesTold(std::optional<catalog::CatalogConnection>& db, const std::function<void()>& announce)
      : db_(db), announce_(announce) {
    if (const SqlResult<void> counting = count_unrevised_changes(*db); !counting) {
      log_line("companion: changes to rotations cannot be told: {}", counting.error().message);
    }
    told_ = shown(*db);
  }

  void operator()() {
    if (!db_) return;
    const Shown now = shown(*db_);
    if (announce_ && now != told_) announce_();
    told_ = now;
  }

 private:
  std::optional<catalog::CatalogConnection>& db_;
  const std::function<void()>& announce_;
  Shown told_;
};

}  // namespace

// What a shoot's state says of its trouble; none while it waits out a passing failure, which
// changes nothing that analytics has heard.
std::optional<Worker::Trouble> Worker::trouble_of(const ShootView& view) {
  using Kind = Trouble::Kind;
  if (view.state != "paused" || !view.paused_by) return Trouble{};
  switch (*view.paused_by) {
    case CloudFailure::quota_full: return Trouble{Kind::quota, std::nullopt};
    case CloudFailure::rejected: return Trouble{Kind::failed, CompanionStepFailureReason::rejected};
    case CloudFailure::signed_out:
      return Trouble{Kind::failed, CompanionStepFailureReason::signed_out};
    case CloudFailure::offline:
    case CloudFailure::unavailable: break;
  }
  return std::nullopt;
}

Worker::ShootView Worker::view_of(sqlite::Connection& db, std::string_view shoot) {
  const auto row = db.optional<std::pair<std::string, std::optional<std::string>>>(R"(
      SELECT s.state, json_extract(r.value, '$') FROM sync_shoots s
      LEFT JOIN settings r ON r.key = 'companion.reason.' || s.shoot_uid
      WHERE s.shoot_uid = ?1 AND s.state <> 'not_synced')",
                                                                                   shoot)
                       .value_or(std::nullopt);
  if (!row) return {};
  ShootView view{row->first, std::nullopt};
  if (row->first == "paused" && row->second) view.paused_by = from_name<CloudFailure>(*row->second);
  return view;
}

Rest rest_after(const std::vector<StepOutcome>& outcomes, Duration back_off) {
  const auto paused = std::ranges::find(outcomes, Kind::paused, &StepOutcome::kind);
  if (paused != outcomes.end()) {
    const Duration next = back_off == Duration()
                              ? Duration(first_back_off)
                              : std::min<Duration>(back_off * 2, longest_back_off);
    const bool unreachable = std::ranges::any_of(outcomes, [](const StepOutcome& outcome) {
      return outcome.kind == Kind::paused && (outcome.failure == CloudFailure::offline ||
                                              outcome.failure == CloudFailure::signed_out);
    });
    return {next, next, unreachable};
  }
  if (std::ranges::any_of(outcomes, made_progress)) return {};
  return {settled_rest, {}, false};
}

SqlResult<void> clear_catch_up(sqlite::Connection& db) {
  TRY(db.execute(
      "DELETE FROM settings WHERE key >= 'companion.catchup.' AND key < 'companion.catchup/'"));
  return {};
}

Worker::Worker(WorkerEnv env)
    : env_(std::move(env)),
      sign_in_("phone-sign-in", [cloud = env_.cloud] { return read_sign_in(cloud); }) {}

std::optional<Worker::Signed> Worker::read_sign_in(const companion_cloud::CloudEnv& cloud) {
  if (!cloud.base || !cloud.config || !cloud.identity || !cloud.vault.keyring) return std::nullopt;
  const std::uint64_t removals = companion_auth::removals();
  const std::optional<companion_auth::SignedIn> now = cloud.identity->current();
  if (!now) return std::nullopt;
  const Result<std::optional<companion_auth::Credential>, companion_auth::Error> connected =
      companion_auth::read(cloud.vault, now->user_id);
  if (!connected || !*connected) return std::nullopt;
  return Signed{now->generation, now->user_id, removals, now->expires_at};
}

std::optional<Worker::Signed> Worker::eligible() {
  const companion_cloud::CloudEnv& cloud = env_.cloud;
  if (!cloud.base || !cloud.config || !cloud.identity || !cloud.vault.keyring) return std::nullopt;
  // An answer that came late, or that was read before a sign-out or a disconnection, is gone by
  // only while the sign-in that it tells of still holds in memory.
  const auto holds = [this](const std::optional<Signed>& signed_in) {
    return signed_in && still_current(*signed_in);
  };
  // While the account is still being made, its answer that nobody is signed in is none: the round
  // goes as one whose keyring has not answered yet.
  std::optional<std::optional<Signed>> read;
  if (cloud.identity->sign_in_known()) {
    read = sign_in_.get(env_.sign_in_patience, env_.sign_in_kept_for, holds);
  }
  if (read && *read && !holds(*read)) read = std::optional<Signed>();
  if (!read) {
    if (!sign_in_unanswered_) {
      log_line("companion: the keyring did not say in time who is signed in; sync waits for it");
    }
    sign_in_unanswered_ = true;
    return std::nullopt;
  }
  sign_in_unanswered_ = false;
  return std::move(*read);
}

// A sign-out or another sign-in changes the generation, and a disconnection removes the
// credential.
bool Worker::still_current(const Signed& signed_in) const {
  const std::shared_ptr<companion_auth::Identity>& identity = env_.cloud.identity;
  return identity && companion_auth::removals() == signed_in.removals &&
         identity->while_current(signed_in.generation, signed_in.user_id, [] {});
}

Duration Worker::rest(sqlite::Connection* db, const std::vector<StepOutcome>& outcomes) {
  const Rest rest = rest_after(outcomes, back_off_);
  back_off_ = rest.back_off;
  if (rest.clear_catch_up && db) {
    if (!clear_catch_up(*db)) log_line("companion: the catch-up marks could not be cleared");
  }
  return rest.wait;
}

// A library opened since the last round may have missed what other devices did meanwhile, even
// one that this worker served before and whatever stands at its path now; its shoots wait until
// the cloud has been heard.
bool Worker::begin_opening(sqlite::Connection& db, std::uint64_t opening) {
  if (!catalog::companion_job::mark_catching_up(db)) return false;
  // Phone shoots put off until later are offered again.
  if (!db.execute("UPDATE phone_shoots SET prompt_state = 'pending' WHERE prompt_state = "
                  "'deferred'")) {
    return false;
  }
  opening_seen_ = opening;
  troubles_.clear();
  held_over_.clear();
  return true;
}

bool Worker::use_cloud(const Signed& signed_in, const CancellationToken& stop) {
  if (!cloud_ || !cloud_for_ || cloud_for_->generation != signed_in.generation ||
      cloud_for_->user_id != signed_in.user_id) {
    auto made = companion_cloud::HttpCloud::create(
        env_.cloud, {signed_in.generation, signed_in.user_id, signed_in.expires_at});
    if (!made) return false;
    cloud_ = std::move(*made);
    cloud_->name_library = true;  // A library made here is known by this computer's name.
    cloud_for_ = signed_in;
  }
  cloud_->renew(signed_in.expires_at);
  // A request under way ends when the round is told to, as when its library is left.
  cloud_->stop = stop;
  return true;
}

Duration Worker::round(const CancellationToken& stop_worker) {
  // The keyring may keep it long after the library was left, so this comes before the catalog.
  const std::optional<Signed> signed_in = eligible();
  std::optional<catalog::CatalogConnection> db;
  std::uint64_t opening = 0;
  if (SqlResult<std::optional<OpenCatalog>> opened = env_.open_catalog(); opened && *opened) {
    db = std::move((*opened)->db);
    opening = (*opened)->opening;
  }
  // The round belongs to the library that `db` is of. It reads originals through that library's
  // folders alone, installs none in another's, and ends when that library is left, so that it
  // lets go of the library's lock too. A switch refills the folders only after it has told the
  // library that it is being left, so those taken here are its own unless it was told already.
  const CancellationToken stop;
  stop_worker.forward_to(stop);
  const files::LibraryRoots roots = env_.roots->bound_to_current();
  if (db && db->lease()) {
    db->lease()->closing().forward_to(stop);
    if (db->lease()->closing().is_cancelled()) db.reset();
  }
  if (!signed_in) {
    cloud_.reset();
    return rest(db ? &*db : nullptr, {StepOutcome::paused_by(CloudFailure::signed_out)});
  }
  if (!use_cloud(*signed_in, stop)) return first_back_off;
  if (!db) return settled_rest;

  const Result<std::optional<catalog::companion::CompanionLink>, catalog::companion::CompanionError>
      link = catalog::companion::link(*db);
  if (!link || !*link) return settled_rest;
  if ((*link)->account != signed_in->user_id) {
    // Another account's library is not caught up here, so its shoots are edited as any.
    if (!clear_catch_up(*db)) log_line("companion: the catch-up marks could not be cleared");
    return settled_rest;
  }

  if (opening != opening_seen_ && !begin_opening(*db, opening)) return first_back_off;
  ChangesTold tell_changes(db, env_.catalog_changed);
  std::vector<StepOutcome> outcomes =
      steps(*db, roots, (*link)->library, *signed_in, stop, [&] { tell_changes(); });
  tell_changes();

  // The originals of phone shoots that the user keeps here, and the folders made for them.
  if (!stop.is_cancelled() && (!env_.wait_for_culling || env_.wait_for_culling(stop)) &&
      still_current(*signed_in)) {
    // Another connection of the same opening, while the round is not told to stop.
    const auto again = [&]() -> std::optional<catalog::CatalogConnection> {
      if (stop.is_cancelled()) return std::nullopt;
      SqlResult<std::optional<OpenCatalog>> opened = env_.open_catalog();
      if (!opened || !*opened || (*opened)->opening != opening) return std::nullopt;
      return std::move((*opened)->db);
    };
    if (place_shoots({db, again, (*link)->library, opening, *cloud_, pending_roots_, *env_.clock},
                     stop)) {
      outcomes.push_back(StepOutcome::of(Kind::worked));
    }
    if (!db) db = again();
    if (db) pending_roots_.retry(*db, opening, roots, env_.clock->now());
  }
  tell_changes();
  return rest(db ? &*db : nullptr, outcomes);
}

std::vector<StepOutcome> Worker::steps(sqlite::Connection& db, const files::LibraryRoots& roots,
                                       std::string_view library, const Signed& signed_in,
                                       const CancellationToken& stop,
                                       const std::function<void()>& tell_changes) {
  std::vector<StepOutcome> outcomes;
  // A shoot whose row cannot be read is left out, and keeps none of the others from syncing.
  const SqlResult<std::vector<std::string>> listed = db.all_decoded<std::string>(
      R"(
          SELECT shoot_uid FROM sync_shoots
          WHERE state <> 'not_synced' AND cloud_library_uid = ?1 ORDER BY shoot_uid)",
      [](const sqlite::Error& error) {
        log_line("companion: a synced shoot that could not be read was left out: {}",
                 error.message);
      },
      library);
  if (!listed) {
    // Going on with none would tell the cloud that this computer follows no shoot of the library.
    log_line("companion: synced shoots could not be listed: {}", listed.error().message);
    return {StepOutcome::paused_by(CloudFailure::unavailable)};
  }
  const std::vector<std::string>& shoots = *listed;
  const std::optional<preview::PreviewStore> previews = env_.previews();
  if (!previews) return {StepOutcome::of(Kind::settled)};
  const catalog::companion_job::Environment environment{
      .installation = env_.installation, .roots = roots, .previews = *previews, .stop = &stop};
  const auto current = [&] { return still_current(signed_in); };
  AdoptingCloud cloud(*cloud_);

  report_held_backlog(db, library);
  for (const std::string& shoot : shoots) {
    if (stop.is_cancelled() || !current()) break;
    if (env_.wait_for_culling && !env_.wait_for_culling(stop)) break;
    const ShootView before = view_of(db, shoot);
    const std::optional<std::string> pull_stop_before = pull_stop(db, library);
    troubles_.try_emplace(shoot, trouble_of(before).value_or(Trouble{}));
    if (before.state == "syncing" || before.state == "waiting_for_originals") {
      // A shoot that took more work since it was last done, or that began before its start was
      // kept, is timed from here.
      (void)db.execute(
          "INSERT OR IGNORE INTO settings (key, value, updated_at) VALUES (?1, ?2, "
          "datetime('now'))",
          catalog::companion::sync_started_key(shoot), std::to_string(env_.clock->unix_millis()));
    }
    auto outcome = catalog::companion_job::step(db, environment, library, shoot, cloud, current);
    std::optional<CompanionError> failed;
    if (!outcome) {
      log_line("companion: a step of a shoot failed: {}", outcome.error().message);
      failed = outcome.error();
      outcomes.push_back(StepOutcome::of(Kind::settled));
    } else {
      outcomes.push_back(*outcome);
    }
    report_step(db, library, shoot, before, pull_stop_before, failed);
    tell_changes();
  }
  report_held_backlog(db, library);
  if (stop.is_cancelled() || !current()) return outcomes;
  // A shoot's step pulls the log; with none, the cards still need what the phone decides.
  if (shoots.empty()) {
    auto pulled = catalog::companion_job::pull_library(db, environment, library, cloud, current);
    if (!pulled) {
      log_line("companion: the log of a library could not be pulled: {}", pulled.error().message);
    }
    outcomes.push_back(pulled.value_or(StepOutcome::of(Kind::settled)));
  }
  if (std::optional<StepOutcome> cards = cards_step(db, library, cloud, signed_in)) {
    outcomes.push_back(*cards);
  }
  return outcomes;
}

// The cards of the library follow the shoots, and are listed whether or not a shoot syncs here.
// An entry of the log about a card that waits only for the card's version gets it from a fresh
// listing; anything else held keeps the cards waiting.
std::optional<StepOutcome> Worker::cards_step(sqlite::Connection& db, std::string_view library,
                                              catalog::companion_job::CloudPort& cloud,
                                              const Signed& signed_in) {
  using namespace catalog::companion_job;
  const std::string key = cards_key(library);
  auto progress = cards_snapshot_progress(db, key);
  const auto held = has_held(db, library);
  if (!progress || !held) return std::nullopt;
  const bool ready = std::holds_alternative<cards_progress::Ready>(*progress);
  if (*held) {
    const auto beyond_cards = held_for_more_than_cards(db, library);
    if (!beyond_cards || *beyond_cards) return StepOutcome::of(Kind::cards_held);
    if (ready) {
      // Listed once for each entry newly held for a card, so that an entry the listing cannot
      // release does not have the cards listed again and again.
      const std::string relisted = "companion.cards_relisted." + std::string(library);
      const auto newest = db.optional<std::int64_t>(
          R"(
          SELECT MAX(first_seq) FROM sync_held_batches WHERE cloud_library_uid = ?1 AND reason = ?2
          HAVING MAX(first_seq) > COALESCE(
            (SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?3), 0))",
          library, catalog::sync::SyncError::missing_card_version().message, relisted);
      if (!newest) return std::nullopt;
      if (!*newest) return StepOutcome::of(Kind::cards_held);
      if (!db.execute(R"(
              INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))
              ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)",
                      relisted, std::to_string(**newest)) ||
          !save_cards_snapshot_progress(db, key, cards_progress::Pending{})) {
        return std::nullopt;
      }
      progress = cards_progress::Pending{};
    }
  } else if (ready) {
    return std::nullopt;
  }
  if (!still_current(signed_in)) return std::nullopt;
  auto cards = catch_up_cards_snapshot(db, library, key, *progress, cloud);
  if (!cards) {
    log_line("companion: the cards of a library could not be listed: {}", cards.error().message);
    return std::nullopt;
  }
  return *cards;
}

void Worker::report_step(sqlite::Connection& db, std::string_view library, std::string_view shoot,
                         const ShootView& before,
                         const std::optional<std::string>& pull_stop_before,
                         const std::optional<CompanionError>& failed) {
  if (const std::optional<std::string> stopped = pull_stop(db, library);
      stopped && stopped != pull_stop_before) {
    if (const auto reason = from_name<telemetry::CompanionPullStopReason>(*stopped)) {
      telemetry::capture_host_if_enabled(telemetry::events::companion_pull_stopped(*reason));
    }
  }

  const std::string started_key = catalog::companion::sync_started_key(shoot);
  const ShootView after = view_of(db, shoot);
  if (!after.state) {
    // The shoot stopped syncing; should it sync again, it starts afresh.
    if (const auto known = troubles_.find(shoot); known != troubles_.end()) troubles_.erase(known);
    (void)db.execute("DELETE FROM settings WHERE key = ?1", started_key);
    return;
  }

  const std::optional<Trouble> trouble =
      failed ? Trouble{Trouble::Kind::failed, failure_reason(*failed)} : trouble_of(after);
  if (Trouble& known = troubles_.find(shoot)->second; trouble && *trouble != known) {
    known = *trouble;
    if (trouble->kind == Trouble::Kind::quota) {
      telemetry::capture_host_if_enabled(telemetry::events::quota_reached(shoot_photos(db, shoot)));
    } else if (trouble->kind == Trouble::Kind::failed) {
      telemetry::capture_host_if_enabled(
          telemetry::events::shoot_sync_failed(shoot_photos(db, shoot), trouble->reason));
    }
  }

  if (failed || before.state == "synced" || after.state != "synced") return;
  const std::optional<std::int64_t> started =
      db.optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1",
                                started_key)
          .value_or(std::nullopt);
  if (!started) return;  // Done before, and only paused since.
  const auto elapsed =
      std::chrono::milliseconds(std::max<std::int64_t>(env_.clock->unix_millis() - *started, 0));
  telemetry::capture_host_if_enabled(telemetry::events::shoot_sync_completed(
      shoot_photos(db, shoot), telemetry::duration_bucket(elapsed)));
  (void)db.execute("DELETE FROM settings WHERE key = ?1", started_key);
}

void Worker::report_held_backlog(sqlite::Connection& db, std::string_view library) {
  const SqlResult<std::int64_t> held = db.one<std::int64_t>(R"(
      SELECT COUNT(*) FROM (SELECT 1 FROM sync_held_batches WHERE cloud_library_uid = ?1 LIMIT ?2))",
                                                            library, held_backlog_threshold);
  if (!held) return;
  const auto [known, first] =
      held_over_.try_emplace(std::string(library), *held >= held_backlog_threshold);
  if (first) return;  // A backlog that was there before is no news.
  if (!known->second && *held >= held_backlog_threshold) {
    known->second = true;
    telemetry::capture_host_if_enabled(telemetry::events::companion_held_backlog_threshold());
  } else if (known->second && *held < held_backlog_threshold / 2) {
    known->second = false;
  }
}

void Wakeup::wake() {
  {
    const std::scoped_lock lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void Wakeup::rest(Duration wait, const CancellationToken& stop) {
  // A stop is heard within this, since it does not tell this condition.
  constexpr Duration slice = std::chrono::milliseconds(100);
  const auto until = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mutex_);
  while (!woken_ && !stop.is_cancelled() && std::chrono::steady_clock::now() < until) {
    changed_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + slice));
  }
  woken_ = false;
}

void Worker::run(const CancellationToken& stop) {
  while (!stop.is_cancelled()) {
    const Duration wait = round(stop);
    if (wait > Duration()) env_.wakeup->rest(wait, stop);
  }
}

}  // namespace vorlen::companion_ipc
