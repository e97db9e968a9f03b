/*
 * Moves the sync of one shoot, or of a library with no shoot to work on, forward by one bounded
 * step and reports what it did as a `StepOutcome`. `step` first takes in the cloud's log, then
 * handles a stop or a changed option, then sends queued operations, and only when none are left
 * seeds or uploads. Most stages end the step as soon as they have done something, and the next
 * call finds its place from the database. Cursors, marks and pause reasons live in `settings`
 * under `companion.` keys. `still_current` is asked again ahead of the cloud calls of a step,
 * because the account may change while an earlier one runs.
 */
#include "catalog/companion/companion_job.h"

#include <fmt/core.h>

#include "base/json/codec.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/companion/phone_placement.h"
#include "catalog/sync/apply.h"
#include "catalog/sync/batches.h"
#include "catalog/sync/device.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/held.h"
#include "catalog/sync/snapshot.h"
#include "catalog/sync/stored_json.h"

namespace vorlen::catalog::companion_job {
namespace {

using companion::CompanionError;
using companion::RenditionKind;
using companion::SyncOption;
using Kind = StepOutcome::Kind;

// Photos that one step looks through for a rendition to send. It bounds the planning, not the
// uploads, as a step uploads at most one rendition.
constexpr std::int64_t scan_page = 100;
constexpr int held_retry_page = 100;

// Builds keys such as "companion.scan.abc" for the shoot "abc". Some SQL here spells the prefix
// 'companion.catchup.' out and appends the uid, so a change of this format has to be made there as
// well.
std::string key_for(std::string_view what, std::string_view uid) {
  return fmt::format("companion.{}.{}", what, uid);
}

// The value must be JSON text. Numbers can be passed as plain digits, but words go through
// `json::write`, which adds the quotes that `json_extract` in `pull_stop` relies on.
CompanionResult<void> upsert_setting(sqlite::Connection& db, std::string_view key,
                                     std::string_view json) {
  TRY(db.execute(R"(
      INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)",
                 key, json));
  return {};
}

CompanionResult<void> delete_setting(sqlite::Connection& db, std::string_view key) {
  TRY(db.execute("DELETE FROM settings WHERE key = ?1", key));
  return {};
}

// Runs `body` in one immediate transaction, rolled back if it fails.
template <class Body>
CompanionResult<void> in_transaction(sqlite::Connection& db, Body body) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(body());
  TRY(transaction.commit());
  return {};
}

// Deliveries handled, and whether handling stopped before the end.
struct PullResult {
  // `handle_pull` fills exactly one of the two: this one when the step is over, `stopped` when the
  // step may go on with its other stages.
  std::optional<StepOutcome> finished;  // The step ends with this.
  std::optional<bool> stopped;          // Handling stopped early: whether for the whole call.
};

// Installs a snapshot that came with a subscription. It tries a card first, then a record this
// catalog knows, then one made by the phone. False means that none of them fits; unlike
// `handle_join`, this neither refuses the record nor moves the log, since such a snapshot has no
// place in the log.
CompanionResult<bool> install_join(sqlite::Connection& db, const Environment& env,
                                   std::string_view library, std::string_view record,
                                   const json::Value& snapshot) {
  if (sync::card_hash(record)) {
    TRY(card_decisions::receive_snapshot(db, library, record, snapshot));
    return true;
  }
  if (TRY(sync::receive_native_snapshot(db, library, record, snapshot))) return true;
  if (!phone_placement::is_phone_record(snapshot)) return false;
  TRY(phone_placement::materialize_join(db, env.installation, library, record, snapshot));
  // Comes after the record has been created, so that what was held back for it finds it in place.
  TRY(phone_placement::retry_held(db, library, record));
  return true;
}

// The pull stops at a record that this computer will not take, until the cloud's log changes;
// the library says so, since no decision from the phone arrives meanwhile.
CompanionResult<StepOutcome> refuse_record(sqlite::Connection& db, std::string_view library,
                                           std::string_view shoot) {
  // Written before `cloud_error`, which stores nothing when there is no shoot. The callers return
  // without saving the pull cursor, so the next pull begins at the same place and meets the record
  // again.
  TRY(upsert_setting(db, key_for("pull_stopped", library),
                     json::write(std::string(name_of(PullStop::refused_record)))));
  return cloud_error(db, shoot, CloudFailure::rejected);
}

// Takes in one join. None means that it was handled and the pull may go on; an outcome ends the
// step with the pull cursor unsaved, so that the same join is delivered again.
CompanionResult<std::optional<StepOutcome>> handle_join(
    sqlite::Connection& db, const Environment& env, std::string_view library,
    std::string_view shoot, const delivery::Join& join, CloudPort& cloud,
    const StillCurrent& still_current) {
  // The pull cursor is saved only after the loop over the page, so a page may be delivered twice.
  // A join that was already applied is skipped here.
  if (TRY(routed_delivery_done(db, library, join.seq, join.record))) return std::nullopt;
  if (sync::card_hash(join.record)) {
    TRY(card_decisions::receive_snapshot(db, library, join.record, join.snapshot));
    // The join takes up one place in the log, so the log is advanced over a range of one: a join
    // at 41 passes 41 to 41. It happens after the card is stored, as a failure in between must not
    // leave the log past a card that was not taken.
    TRY(sync::advance_unsubscribed_gap(db, library, join.seq, join.seq));
    return std::nullopt;
  }
  const json::Value* versions = join.snapshot.find("_versions");
  if (const json::Object* entries = versions ? versions->as_object() : nullptr) {
    // Looks for the version of the membership, under a "shoot:" key. If this device made that
    // operation but has no receipt for it, the join cannot be recognised as its own yet.
    for (const json::Member& entry : *entries) {
      if (!entry.key.starts_with("shoot:")) continue;
      const json::Value* id = entry.value.find("id");
      if (!id || !id->as_string()) continue;
      if (TRY(missing_own_receipt(
              db, library, join.record,
              std::pair<std::string_view, std::string_view>(entry.key, *id->as_string())))) {
        // Sending again makes the cloud answer with the place it already holds. The step ends
        // here, and the next pull brings the join once more, now with the receipt on record. With
        // nothing to send, the check below decides at once.
        if (auto sent = TRY(send_unacknowledged(db, shoot, library, cloud, still_current))) {
          return sent;
        }
      }
      // Only the first "shoot:" entry with a readable id is examined.
      break;
    }
  }
  // A join caused by this device's own seeding brings back a photo that the catalog has, so its
  // values are merged into it. A photo new to this computer has to come from the phone; anything
  // else is refused.
  if (TRY(verified_own_join(db, library, join.seq, join.record, join.snapshot))) {
    TRY(sync::receive_native_snapshot(db, library, join.record, join.snapshot));
  } else if (phone_placement::is_phone_record(join.snapshot)) {
    TRY(phone_placement::materialize_join(db, env.installation, library, join.record,
                                          join.snapshot));
    TRY(phone_placement::retry_held(db, library, join.record));
  } else {
    return std::optional(TRY(refuse_record(db, library, shoot)));
  }
  // Reached only when the record was installed, so the log does not pass one that was refused.
  TRY(sync::advance_unsubscribed_gap(db, library, join.seq, join.seq));
  return std::nullopt;
}

// Handles the deliveries strictly in order and remembers how far it came. Errors of gaps and
// logged operations stop the loop and are recorded as a pull stop. Errors inside a join or a drop
// leave through TRY instead, without saving the cursor.
CompanionResult<PullResult> handle_pull(sqlite::Connection& db, const Environment& env,
                                        std::string_view library, std::string_view shoot,
                                        const std::vector<Delivery>& deliveries,
                                        std::int64_t cursor, CloudPort& cloud,
                                        const StillCurrent& still_current) {
  std::int64_t through = cursor;
  std::optional<bool> stopped_whole_call;
  for (const Delivery& delivery : deliveries) {
    // Kept apart from TRY so that the deliveries handled before the failure still count.
    std::optional<sync::SyncError> stop;
    if (const auto* gap = std::get_if<delivery::Gap>(&delivery)) {
      if (auto done = sync::advance_unsubscribed_gap(db, library, gap->from, gap->to); !done) {
        stop = done.error();
      }
    } else if (const auto* logged = std::get_if<sync::LoggedOperation>(&delivery)) {
      if (auto done = sync::apply_incoming_batch(db, library, {logged, 1}); !done) {
        stop = done.error();
      }
    } else if (const auto* join = std::get_if<delivery::Join>(&delivery)) {
      if (auto ended = TRY(handle_join(db, env, library, shoot, *join, cloud, still_current))) {
        return PullResult{ended};
      }
    } else {
      const auto& drop = std::get<delivery::Drop>(delivery);
      // `acknowledge_own_drop` finds the removal by its acknowledged place in the log, which is
      // unknown until the receipt has been stored. So the unacknowledged operations are sent
      // first, and the drop is met again in the next pull.
      if (TRY(missing_own_receipt(db, library, drop.record, std::nullopt))) {
        if (auto sent = TRY(send_unacknowledged(db, shoot, library, cloud, still_current))) {
          return PullResult{sent};
        }
      }
      // A drop is accepted only as the answer to a removal that this device made at that very
      // place. Any other drop is refused like an unknown record.
      if (!TRY(acknowledge_own_drop(db, library, drop.seq, drop.record))) {
        return PullResult{TRY(refuse_record(db, library, shoot))};
      }
      // The drop holds the log's place of the removal, which the log must pass as it passes a
      // join, or every later entry would wait for it.
      TRY(sync::advance_unsubscribed_gap(db, library, drop.seq, drop.seq));
    }
    if (stop) {
      // The message is compared word for word, so changing its text where the error is made
      // changes the result here. Reaching the limit of unresolved log entries gives false; every
      // other error gives true, a stop of the whole call.
      stopped_whole_call = !(stop->kind == sync::SyncError::Kind::invalid &&
                             stop->message == "invalid operation: unresolved log limit");
      break;
    }
    // With the cursor at 10, a gap from 11 to 14 that succeeds and an operation at 15 that fails,
    // this holds 14. That value is saved, and the next pull starts with 15.
    through = delivery_end(delivery);
  }
  if (!stopped_whole_call) {
    TRY(save_pull_cursor(db, library, through));
    TRY(clear_pull_stop(db, library));
    return PullResult{StepOutcome::of(Kind::pulled)};
  }
  TRY(save_pull_cursor(db, library, through));
  TRY(record_pull_stop(db, library, *stopped_whole_call));
  return PullResult{std::nullopt, stopped_whole_call};
}

// The kind decides which blob is deleted from the cloud, so an unknown word is an error and not
// some default kind.
CompanionResult<RenditionKind> rendition_kind(std::string_view word) {
  const auto kind = from_name<RenditionKind>(word);
  if (!kind) return fail(CompanionError::invalid_stored("rendition kind"));
  return *kind;
}

CompanionResult<StepOutcome> retire_one(sqlite::Connection& db, std::string_view library,
                                        std::string_view shoot, std::string_view photo,
                                        RenditionKind kind, std::string_view hash, CloudPort& cloud,
                                        const StillCurrent& still_current) {
  // Asked immediately before the cloud call, since a change of account must not lead to a deletion
  // under the new sign-in.
  if (!still_current()) return cloud_error(db, shoot, CloudFailure::signed_out);
  if (const auto failure = TRY(retire_rendition(db, library, shoot, photo, kind, hash, cloud))) {
    return cloud_error(db, shoot, *failure);
  }
  return StepOutcome::of(Kind::retired);
}

// The id of the last photo that the rendition scan is done with. None means that the scan starts
// at the first photo.
CompanionResult<std::optional<std::int64_t>> scan_position(sqlite::Connection& db,
                                                           std::string_view shoot) {
  return TRY(db.optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1",
                                       key_for("scan", shoot)));
}

CompanionResult<void> save_scan_position(sqlite::Connection& db, std::string_view shoot,
                                         std::int64_t position) {
  return upsert_setting(db, key_for("scan", shoot), std::to_string(position));
}

// The word must be a name in `ShootSyncState`, or `shoot_state` fails with `invalid_stored` on the
// next read.
CompanionResult<void> set_state(sqlite::Connection& db, std::string_view shoot,
                                std::string_view state) {
  TRY(db.execute(
      "UPDATE sync_shoots SET state = ?2, updated_at = datetime('now') WHERE shoot_uid = ?1", shoot,
      state));
  return {};
}

// Does one piece of work for the phone's files: seeds a batch, uploads one rendition, moves the
// scan by a page, or closes the scan and sets the final state. It is called when no operation is
// left to send, so a seeded batch goes out before the next one is queued.
CompanionResult<StepOutcome> renditions(sqlite::Connection& db, const Environment& env,
                                        std::string_view library, std::string_view shoot,
                                        SyncOption option, std::optional<bool> pull_stop,
                                        CloudPort& cloud, const StillCurrent& still_current) {
  if (!TRY(companion::seed_next_batch(db, shoot))) return StepOutcome::of(Kind::worked);
  const auto position = TRY(scan_position(db, shoot));
  // The position does not move after an upload. The page is planned again from the same place, and
  // `plan_page` leaves out what has been uploaded since: after a photo's thumb, the next step
  // finds its preview.
  const companion::PlanPage page =
      TRY(companion::plan_page(db, shoot, option, position, scan_page));
  if (!page.items.empty()) {
    const companion::WorkItem& item = page.items.front();
    const std::string kind(name_of(item.kind));
    const companion::Preparation preparation =
        TRY(companion::prepare(item, env.roots, env.previews, env.original_patience, env.stop));
    // The round was told to stop: the shoot stays as it was, to go on from here next time.
    if (preparation.found == companion::Preparation::Found::stopped) {
      return StepOutcome::of(Kind::worked);
    }
    // A drive that does not answer says nothing of the original, which is looked for again later
    // from the same place in the scan.
    if (preparation.found == companion::Preparation::Found::not_answering) {
      TRY(set_state(db, shoot, "waiting_for_originals"));
      return StepOutcome::of(Kind::waiting_for_originals);
    }
    const std::optional<companion::Prepared>& prepared = preparation.prepared;
    if (!prepared) {
      // The first sighting is kept, as a repeated insert is ignored. The scan then moves past the
      // whole photo: if the thumb of photo 42 is missing, the next page starts after 42 and its
      // other sizes wait as well. They are tried again when a new scan begins.
      TRY(db.execute(R"(
          INSERT OR IGNORE INTO sync_missing_originals (shoot_uid, photo_uid, kind, first_seen_at)
          VALUES (?1, ?2, ?3, datetime('now')))",
                     shoot, item.photo_uid, kind));
      TRY(save_scan_position(db, shoot, item.position));
      TRY(set_state(db, shoot, "waiting_for_originals"));
      return StepOutcome::of(Kind::waiting_for_originals);
    }
    const auto size = static_cast<std::int64_t>(prepared->bytes.size());
    // Recorded as `pending` before the upload, so that a failure leaves a trace. The end of the
    // scan uses such rows to tell that full files are still outstanding.
    TRY(companion::record_rendition(db, shoot, item.photo_uid, item.kind, prepared->hash, size,
                                    false));
    // Reading an original can take long, so the account is checked after it and right before the
    // upload.
    if (!still_current()) return cloud_error(db, shoot, CloudFailure::signed_out);
    if (auto uploaded = cloud.upload(library, item.kind, prepared->hash, prepared->bytes);
        !uploaded) {
      // A full file that does not fit is passed over, so that the next step can go on with the
      // small renditions of later photos. For other failures the position stays and the same item
      // is tried again.
      if (uploaded.error() == CloudFailure::quota_full && item.kind == RenditionKind::full) {
        TRY(save_scan_position(db, shoot, item.position));
      }
      return cloud_error(db, shoot, uploaded.error());
    }
    // The three changes belong together. `plan_page` skips an uploaded rendition, so if the row
    // were committed without the operation, no later scan would queue the news of it for the
    // phone.
    TRY(in_transaction(db, [&]() -> CompanionResult<void> {
      TRY(companion::record_rendition(db, shoot, item.photo_uid, item.kind, prepared->hash, size,
                                      true));
      TRY(sync::emit_after_edit(db, item.photo_uid, "rendition:" + kind, sync::kinds::set,
                                prepared->hash));
      TRY(
          db.execute("DELETE FROM sync_missing_originals WHERE shoot_uid = ?1 AND photo_uid = ?2 "
                     "AND kind = ?3",
                     shoot, item.photo_uid, kind));
      return set_state(db, shoot, "syncing");
    }));
    return StepOutcome::of(Kind::uploaded);
  }
  // This page had nothing to send, but it was full, so further photos may follow.
  if (page.more) {
    TRY(save_scan_position(db, shoot, page.next));
    return StepOutcome::of(Kind::scanned);
  }
  // The scan reached the end. Without a position the next one starts at the first photo, which
  // gives missing originals and passed-over full files another try.
  TRY(delete_setting(db, key_for("scan", shoot)));
  const bool missing = TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM sync_missing_originals WHERE shoot_uid = ?1)", shoot));
  // Full files still pending at the end of a scan are reported as a full storage, so the shoot
  // pauses and does not become `synced`.
  if (TRY(db.one<bool>(R"(
          SELECT EXISTS (SELECT 1 FROM sync_renditions
                         WHERE shoot_uid = ?1 AND kind = 'full' AND state = 'pending'))",
                       shoot))) {
    return cloud_error(db, shoot, CloudFailure::quota_full);
  }
  TRY(set_state(db, shoot, missing ? "waiting_for_originals" : "synced"));
  // The state of the shoot has been settled by now. The outcome still names the stopped pull,
  // because the worker chooses its pause from it.
  if (pull_stop) return StepOutcome::pull_stopped_by(*pull_stop);
  return StepOutcome::of(missing ? Kind::waiting_for_originals : Kind::settled);
}

}  // namespace

// Turns a failed cloud call into a paused shoot with a stored reason. The result is a successful
// `StepOutcome`; only a database failure comes back as an error.
CompanionResult<StepOutcome> cloud_error(sqlite::Connection& db, std::string_view shoot,
                                         CloudFailure failure) {
  if (shoot.empty()) return StepOutcome::paused_by(failure);  // A pull of the library alone.
  TRY(set_state(db, shoot, "paused"));
  TRY(upsert_setting(db, key_for("reason", shoot), json::write(std::string(name_of(failure)))));
  // The catch-up mark is otherwise removed after a completed pull, which cannot happen without the
  // cloud or a sign-in. It is therefore lifted from every shoot of the same library, not just from
  // this one.
  if (failure == CloudFailure::offline || failure == CloudFailure::signed_out) {
    TRY(db.execute(R"(
        DELETE FROM settings WHERE key IN (
          SELECT 'companion.catchup.' || shoot_uid FROM sync_shoots
          WHERE cloud_library_uid = (SELECT cloud_library_uid FROM sync_shoots WHERE shoot_uid = ?1)))",
                   shoot));
  }
  return StepOutcome::paused_by(failure);
}

// Marks every syncing shoot as catching up, whatever its library. `pull_and_subscribe` takes the
// mark from a shoot once it is up to date; `cloud_error` and `record_pull_stop` take it away when
// that cannot be reached now.
CompanionResult<void> mark_catching_up(sqlite::Connection& db) {
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO settings (key, value, updated_at)
      SELECT 'companion.catchup.' || shoot_uid, '1', datetime('now') FROM sync_shoots
      WHERE state <> 'not_synced')"));
  return {};
}

// Until a pull has been saved for the library, the position of the sync log serves as the start.
CompanionResult<std::int64_t> pull_cursor(sqlite::Connection& db, std::string_view library) {
  if (const auto stored = TRY(
          db.optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1",
                                    key_for("pull_cursor", library)))) {
    return *stored;
  }
  return TRY(sync::log_cursor(db, library));
}

CompanionResult<void> save_pull_cursor(sqlite::Connection& db, std::string_view library,
                                       std::int64_t cursor) {
  return upsert_setting(db, key_for("pull_cursor", library), std::to_string(cursor));
}

CompanionResult<void> clear_pull_stop(sqlite::Connection& db, std::string_view library) {
  return delete_setting(db, key_for("pull_stopped", library));
}

// Besides the reason, this removes the catch-up marks of the library's syncing shoots. A stopped
// pull does not get as far as the subscription, after which the mark would be removed.
CompanionResult<void> record_pull_stop(sqlite::Connection& db, std::string_view library,
                                       bool whole_call) {
  const PullStop why = whole_call ? PullStop::whole_call : PullStop::unresolved_limit;
  TRY(upsert_setting(db, key_for("pull_stopped", library), json::write(std::string(name_of(why)))));
  TRY(db.execute(R"(
      DELETE FROM settings WHERE key IN (SELECT 'companion.catchup.' || shoot_uid FROM sync_shoots
                                         WHERE cloud_library_uid = ?1 AND state <> 'not_synced'))",
                 library));
  return {};
}

CompanionResult<std::optional<PullStop>> pull_stop(sqlite::Connection& db,
                                                   std::string_view library) {
  // The reason is stored as a JSON string, and `json_extract` with '$' gives the word without its
  // quotes. A word that `PullStop` does not know reads as no stop.
  const auto word =
      TRY(db.optional<std::string>("SELECT json_extract(value, '$') FROM settings WHERE key = ?1",
                                   key_for("pull_stopped", library)));
  if (!word) return std::nullopt;
  return from_name<PullStop>(*word);
}

// Applies held batches again, a page per call, in log order. Batches held for a missing record or
// a missing card version are tried whenever their turn comes; those with another reason only once
// they have been held for 60 seconds.
CompanionResult<void> retry_ready_held(sqlite::Connection& db, std::string_view library) {
  const std::string key = key_for("held_retry_cursor", library);
  const std::int64_t after =
      TRY(db.optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1",
                                    key))
          .value_or(0);
  const auto ready =
      TRY(db.all<std::int64_t>(R"(
      SELECT first_seq FROM sync_held_batches
      WHERE cloud_library_uid = ?1 AND first_seq > ?2
        AND (reason IN (?3, ?4) OR held_at <= datetime('now', '-60 seconds'))
      ORDER BY first_seq LIMIT ?5)",
                               library, after, sync::missing_record_reason,
                               sync::SyncError::missing_card_version().message, held_retry_page));
  for (const std::int64_t seq : ready) TRY(sync::reapply_held(db, library, seq));
  // A short page ends the round, and the next call starts at the beginning again. With 250 ready
  // batches that all stay held, the calls take 100, 100 and 50. With exactly 100, the second call
  // finds none and only resets the cursor.
  if (static_cast<int>(ready.size()) < held_retry_page) return delete_setting(db, key);
  return upsert_setting(db, key, std::to_string(ready.back()));
}

CompanionResult<bool> has_held(sqlite::Connection& db, std::string_view library) {
  return TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM sync_held_batches WHERE cloud_library_uid = ?1)", library));
}

// False only when some batch waits for a card version and every other one waits for that too or
// for a held batch before it. One batch with a different reason makes it true. It is also true
// when nothing is held at all, which `has_held` tells apart.
CompanionResult<bool> held_for_more_than_cards(sqlite::Connection& db, std::string_view library) {
  return TRY(db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM sync_held_batches
                     WHERE cloud_library_uid = ?1 AND reason NOT IN (?2, ?3))
          OR NOT EXISTS (SELECT 1 FROM sync_held_batches
                         WHERE cloud_library_uid = ?1 AND reason = ?2))",
                          library, sync::SyncError::missing_card_version().message,
                          sync::waits_for_held_reason));
}

// The order by uid is part of the result: a port may compare the list with its last subscription
// in order, and a changing order would look like a new subscription.
CompanionResult<std::vector<std::string>> subscribed_shoots(sqlite::Connection& db,
                                                            std::string_view library) {
  // A row that cannot be read is left out, and the others are followed. A listing that cannot go
  // on is an error, since the cloud would take the shorter list for the shoots followed here.
  return TRY(db.all_decoded<std::string>(
      R"(
      SELECT shoot_uid FROM sync_shoots
      WHERE cloud_library_uid = ?1 AND state <> 'not_synced' ORDER BY shoot_uid)",
      [](const sqlite::Error& error) {
        log_line("companion: a synced shoot that could not be read is not followed: {}",
                 error.message);
      },
      library));
}

CompanionResult<bool> routed_delivery_done(sqlite::Connection& db, std::string_view library,
                                           std::int64_t seq, std::string_view record) {
  (void)record;
  // Both conditions are needed: the log has reached this place, and an applied operation is stored
  // for exactly this place. The place alone identifies the entry, so the record is not consulted.
  if (TRY(sync::log_cursor(db, library)) < seq) return false;
  return TRY(db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM sync_applied_operations
                     WHERE cloud_library_uid = ?1 AND log_seq = ?2))",
                          library, seq));
}

// Tells whether an operation of this device is still without a receipt. A join names the operation
// in its versions, so the exact field and id are compared. A drop carries no operation id, so any
// unacknowledged removal of the record from a shoot counts.
CompanionResult<bool> missing_own_receipt(
    sqlite::Connection& db, std::string_view library, std::string_view record,
    std::optional<std::pair<std::string_view, std::string_view>> field_and_id) {
  if (field_and_id) {
    return TRY(db.one<bool>(R"(
        SELECT EXISTS (SELECT 1 FROM sync_outgoing_operations
                       WHERE cloud_library_uid = ?1 AND record_uid = ?2 AND field = ?3
                         AND operation_id = ?4 AND acknowledged_seq IS NULL
                         AND device_id = (SELECT device_id FROM sync_device WHERE singleton = 1)))",
                            library, record, field_and_id->first, field_and_id->second));
  }
  return TRY(db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM sync_outgoing_operations
                     WHERE cloud_library_uid = ?1 AND record_uid = ?2 AND field LIKE 'shoot:%'
                       AND kind = 'remove' AND acknowledged_seq IS NULL
                       AND device_id = (SELECT device_id FROM sync_device WHERE singleton = 1)))",
                          library, record));
}

// Tells whether a join is the echo of this device's own add. The add must have been acknowledged
// at the same place in the log, and each of the snapshot's versions made by this device must be
// known here as acknowledged or applied. False does not mean an error: the caller then checks for
// a phone record.
CompanionResult<bool> verified_own_join(sqlite::Connection& db, std::string_view library,
                                        std::int64_t seq, std::string_view record,
                                        const json::Value& snapshot) {
  const auto device =
      TRY(db.optional<std::string>("SELECT device_id FROM sync_device WHERE singleton = 1"));
  if (!device) return false;
  if (!TRY(db.one<bool>(R"(
          SELECT EXISTS (SELECT 1 FROM sync_outgoing_operations
                         WHERE cloud_library_uid = ?1 AND record_uid = ?2 AND field LIKE 'shoot:%'
                           AND kind = 'add' AND acknowledged_seq = ?3 AND device_id = ?4))",
                        library, record, seq, *device))) {
    return false;
  }
  const json::Value* versions = snapshot.find("_versions");
  const auto* entries = versions ? versions->as_object() : nullptr;
  if (!entries) return false;
  for (const json::Member& entry : *entries) {
    // Without a readable id the origin of a version cannot be checked, so the whole join counts as
    // unverified.
    const json::Value* id = entry.value.find("id");
    if (!id || !id->as_string()) return false;
    // Versions of other devices are not checked. The colon belongs to the comparison: for the
    // device "d1", "d1:7" matches and "d10:7" does not.
    if (!id->as_string()->starts_with(*device + ":")) continue;
    if (!TRY(db.one<bool>(R"(
            SELECT EXISTS (SELECT 1 FROM sync_outgoing_operations
                           WHERE operation_id = ?1 AND acknowledged_seq IS NOT NULL)
                OR EXISTS (SELECT 1 FROM sync_applied_operations WHERE operation_id = ?1))",
                          *id->as_string()))) {
      return false;
    }
  }
  return true;
}

CompanionResult<bool> acknowledge_own_drop(sqlite::Connection& db, std::string_view library,
                                           std::int64_t seq, std::string_view record) {
  // Deletes the removal that the drop answers and reports whether there was one, from the number
  // of deleted rows. `finish_stop` waits for these rows to be gone.
  return TRY(db.execute(R"(
      DELETE FROM sync_outgoing_operations
      WHERE cloud_library_uid = ?1 AND record_uid = ?2 AND field LIKE 'shoot:%' AND kind = 'remove'
        AND acknowledged_seq = ?3
        AND device_id = (SELECT device_id FROM sync_device WHERE singleton = 1))",
                        library, record, seq)) != 0;
}

CompanionResult<void> save_cards_snapshot_progress(sqlite::Connection& db, std::string_view key,
                                                   const CardsSnapshotProgress& progress) {
  return upsert_setting(db, key, json::write(progress));
}

// No stored value means that the snapshot has not begun, which is `Pending`. A value that neither
// accepted form can read is an error, so that a damaged entry does not silently start the paging
// again.
CompanionResult<CardsSnapshotProgress> cards_snapshot_progress(sqlite::Connection& db,
                                                               std::string_view key) {
  const auto text = TRY(db.optional<std::string>("SELECT value FROM settings WHERE key = ?1", key));
  if (!text) return CardsSnapshotProgress(cards_progress::Pending{});
  auto value = json::parse(*text);
  // Paging may also be written as [head, after].
  if (value) {
    // Accepts {"Paging":[120,"abc"]} as head 120 and last uid "abc". A value of any other shape
    // goes on to the ordinary decoder below.
    const json::Value* paging = value->find("Paging");
    const json::Array* pair = paging ? paging->as_array() : nullptr;
    if (pair && value->as_object()->size() == 1 && pair->size() == 2 && (*pair)[0].as_i64() &&
        (*pair)[1].as_string()) {
      return CardsSnapshotProgress(
          cards_progress::Paging{*(*pair)[0].as_i64(), *(*pair)[1].as_string()});
    }
  }
  auto progress = value ? json::from_value<CardsSnapshotProgress>(*value) : fail(value.error());
  if (!progress) return fail(CompanionError::invalid_stored("cards snapshot progress"));
  return std::move(*progress);
}

// Fetches and installs one page of the library's cards. The first page fixes the log head, and
// later pages ask for that same head, so that all of them describe one state. A failed call or an
// inconsistent page sets the progress back to `Pending`, and the next attempt starts with a new
// head.
CompanionResult<StepOutcome> catch_up_cards_snapshot(sqlite::Connection& db,
                                                     std::string_view library, std::string_view key,
                                                     const CardsSnapshotProgress& progress,
                                                     CloudPort& cloud) {
  const auto* paging = std::get_if<cards_progress::Paging>(&progress);
  auto page = paging ? cloud.cards_snapshot_page(library, paging->after, paging->head)
                     : cloud.cards_snapshot_page(library, std::nullopt, std::nullopt);
  const auto refuse = [&](CloudFailure failure) -> CompanionResult<StepOutcome> {
    TRY(save_cards_snapshot_progress(db, key, cards_progress::Pending{}));
    return StepOutcome::paused_by(failure);
  };
  if (!page) return refuse(page.error());
  // A page is refused if it has more than 100 records, if its head lies before what was already
  // pulled, if the head changed between pages, or if `next` is not the uid of its last record. The
  // last check also rules out an empty page that claims to go on, which could repeat without end.
  if (page->records.size() > 100 || page->head < TRY(pull_cursor(db, library)) ||
      (paging && page->head != paging->head) ||
      (page->next && (page->records.empty() || *page->next != page->records.back().first))) {
    return refuse(CloudFailure::rejected);
  }
  // Starts with the end of the page before, so the ascending order is checked across pages too.
  // After "b", another "b" or an "a" stops the installation.
  std::string previous = paging ? paging->after : std::string();
  for (const auto& [uid, snapshot] : page->records) {
    if (!sync::card_hash(uid) || !(uid > previous)) {
      return StepOutcome::paused_by(CloudFailure::rejected);
    }
    TRY(card_decisions::receive_snapshot(db, library, uid, snapshot));
    previous = uid;
  }
  // Saved after all cards of the page are stored. If the step breaks off earlier, the same page is
  // asked for again.
  if (page->next) {
    TRY(save_cards_snapshot_progress(db, key, cards_progress::Paging{page->head, *page->next}));
  } else {
    TRY(save_cards_snapshot_progress(db, key, cards_progress::Ready{}));
  }
  return StepOutcome::of(Kind::pulled);
}

CompanionResult<std::optional<CloudFailure>> retire_rendition(
    sqlite::Connection& db, std::string_view library, std::string_view shoot,
    std::string_view photo, RenditionKind kind, std::string_view hash, CloudPort& cloud) {
  const std::string_view word = name_of(kind);
  // Blobs are stored under kind and hash, so equal files share one. It is deleted only when no
  // other rendition row of the library uses it: with the same thumb in two shoots, the first
  // retirement keeps the blob and the second deletes it.
  const bool shared = TRY(db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM sync_renditions r JOIN sync_shoots s ON s.shoot_uid = r.shoot_uid
                     WHERE s.cloud_library_uid = ?1 AND r.kind = ?2 AND r.blob_hash = ?3
                       AND NOT (r.shoot_uid = ?4 AND r.photo_uid = ?5)))",
                                       library, word, hash, shoot, photo));
  if (!shared) {
    // The cloud goes first. If it fails, the local row remains and a later step can find it and
    // try again; in the other order the blob would be forgotten while it still exists.
    if (auto deleted = cloud.delete_(library, kind, hash); !deleted) {
      return std::optional(deleted.error());
    }
  }
  TRY(in_transaction(db, [&]() -> CompanionResult<void> {
    TRY(db.execute(
        "DELETE FROM sync_renditions WHERE shoot_uid = ?1 AND photo_uid = ?2 AND kind = ?3", shoot,
        photo, word));
    // The rendition field belongs to the photo, not to the shoot. It is cleared only when no shoot
    // of the library has this kind for the photo any more.
    if (!TRY(db.one<bool>(R"(
            SELECT EXISTS (SELECT 1 FROM sync_renditions r
                           JOIN sync_shoots s ON s.shoot_uid = r.shoot_uid
                           WHERE s.cloud_library_uid = ?1 AND r.photo_uid = ?2 AND r.kind = ?3))",
                          library, photo, word))) {
      TRY(sync::emit_after_edit(db, photo, fmt::format("rendition:{}", word), sync::kinds::set,
                                std::nullopt));
    }
    return {};
  }));
  return std::optional<CloudFailure>();
}

// Sends one batch of queued operations. None means that there was nothing to send and the step can
// go on; otherwise the outcome ends the step, also when more batches remain.
CompanionResult<std::optional<StepOutcome>> send_unacknowledged(sqlite::Connection& db,
                                                                std::string_view shoot,
                                                                std::string_view library,
                                                                CloudPort& cloud,
                                                                const StillCurrent& still_current) {
  const auto batch = TRY(sync::take_outgoing_batch(db, library, sync::max_send_batch));
  if (batch.empty()) return std::optional<StepOutcome>();
  if (!still_current()) return std::optional(TRY(cloud_error(db, shoot, CloudFailure::signed_out)));
  const auto receipts = cloud.send(library, batch);
  if (!receipts) return std::optional(TRY(cloud_error(db, shoot, receipts.error())));
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  for (const Receipt& receipt : *receipts) {
    if (receipt.wall) {
      // A clock refusal acknowledges nothing: the whole batch goes again on the new clock, and the
      // cloud answers what it holds already with the place it holds it at.
      TRY(sync::resynchronize_clock(db, *receipt.wall));
      return std::optional(StepOutcome::of(Kind::sent));
    }
    // A receipt with neither a place nor a clock breaks the protocol. Nothing of the batch is
    // marked, so all of it is sent again later.
    if (!receipt.seq) return std::optional(TRY(cloud_error(db, shoot, CloudFailure::rejected)));
    pairs.emplace_back(receipt.id, *receipt.seq);
  }
  // Every operation needs its receipt. The count is checked before anything is marked, so the
  // batch is acknowledged as a whole or not at all.
  if (pairs.size() != batch.size()) {
    return std::optional(TRY(cloud_error(db, shoot, CloudFailure::rejected)));
  }
  TRY(sync::mark_acknowledged(db, library, pairs));
  return std::optional(StepOutcome::of(Kind::sent));
}

namespace {

// One step's shoot, with what every stage of it needs.
class Step {
 public:
  // The stages share state and depend on their order. `pull_and_subscribe` fills `followed_` and
  // `pull_stop_`, `stop_request` uses the first and may set `awaiting_ack_`, and `send_and_upload`
  // reads the other two. The connection, the environment, the cloud, the check and the text behind
  // `shoot` are held by reference and must outlive the object.
  Step(sqlite::Connection& db, const Environment& env, std::string library, std::string_view shoot,
       std::string device, CloudPort& cloud, const StillCurrent& still_current)
      : db_(db),
        env_(env),
        library_(std::move(library)),
        shoot_(shoot),
        device_(std::move(device)),
        cloud_(cloud),
        still_current_(still_current) {}

  CompanionResult<StepOutcome> pause(CloudFailure failure) {
    return cloud_error(db_, shoot_, failure);
  }
  // Asked anew before each cloud call that this class makes itself, as the answer can change
  // during the one before.
  bool gone() const { return !still_current_(); }
  bool awaiting_ack() const { return awaiting_ack_; }

  // A phone shoot whose originals are placed here, lowered to previews: its full renditions go.
  CompanionResult<std::optional<StepOutcome>> lower_phone_shoot() {
    // Applies only when both are there: a requested change to previews and the marker of placed
    // originals. Otherwise the step goes on as usual.
    if (!TRY(db_.one<bool>(R"(
            SELECT EXISTS (SELECT 1 FROM sync_option_changes c
                           JOIN phone_placement_markers m ON m.shoot_uid = c.shoot_uid
                           WHERE c.shoot_uid = ?1 AND c.target_option = 'previews'))",
                           shoot_))) {
      return std::optional<StepOutcome>();
    }
    if (gone()) return std::optional(TRY(pause(CloudFailure::signed_out)));
    const auto full = TRY(db_.optional<std::pair<std::string, std::string>>(R"(
        SELECT photo_uid, blob_hash FROM sync_renditions
        WHERE shoot_uid = ?1 AND kind = 'full' ORDER BY photo_uid LIMIT 1)",
                                                                            shoot_));
    // One full rendition goes per step. Its row is deleted with it, so the same query finds the
    // next one: three full files take three steps, and a fourth changes the option.
    if (full) return std::optional(TRY(retire(full->first, RenditionKind::full, full->second)));
    // The new option and the end of the request are committed together, so a failure cannot leave
    // the request open with the option already changed, or the reverse.
    TRY(in_transaction(db_, [&]() -> CompanionResult<void> {
      TRY(db_.execute(R"(
          UPDATE sync_shoots SET sync_option = 'previews', state = 'synced',
            updated_at = datetime('now')
          WHERE shoot_uid = ?1)",
                      shoot_));
      TRY(db_.execute("DELETE FROM sync_option_changes WHERE shoot_uid = ?1", shoot_));
      return {};
    }));
    return std::optional(StepOutcome::of(Kind::worked));
  }

  // Pulls, and subscribes when nothing came. Ends the step when the pull was handled in full.
  CompanionResult<std::optional<StepOutcome>> pull_and_subscribe(bool phone_started) {
    if (gone()) return std::optional(TRY(pause(CloudFailure::signed_out)));
    if (!phone_started) {
      if (auto ensured = cloud_.ensure_library(library_); !ensured) {
        return std::optional(TRY(pause(ensured.error())));
      }
    }
    if (gone()) return std::optional(TRY(pause(CloudFailure::signed_out)));
    if (auto registered = cloud_.register_device(library_, device_); !registered) {
      return std::optional(TRY(pause(registered.error())));
    }
    // Held batches come before the pull, so that those whose wait is over are applied ahead of
    // newer entries.
    TRY(retry_ready_held(db_, library_));

    if (gone()) return std::optional(TRY(pause(CloudFailure::signed_out)));
    const std::int64_t cursor = TRY(pull_cursor(db_, library_));
    const auto deliveries = cloud_.pull(library_, device_, cursor);
    if (!deliveries) return std::optional(TRY(pause(deliveries.error())));
    // Read even when deliveries came: if their handling stops early, the step goes on to
    // `stop_request`, and `finish_stop` needs this list.
    followed_ = TRY(subscribed_shoots(db_, library_));
    if (!deliveries->empty()) {
      const PullResult handled = TRY(
          handle_pull(db_, env_, library_, shoot_, *deliveries, cursor, cloud_, still_current_));
      // After an early stop `finished` is empty, so the step still sends and uploads. The stop is
      // reported at its end, by `renditions` or `send_and_upload`.
      pull_stop_ = handled.stopped;
      return handled.finished;
    }
    // An empty pull means that the device is up to date, so an earlier reason for a stopped pull
    // no longer holds.
    TRY(clear_pull_stop(db_, library_));
    if (gone()) return std::optional(TRY(pause(CloudFailure::signed_out)));
    const auto snapshots =
        cloud_.subscribe(library_, device_, followed_, TRY(pull_cursor(db_, library_)));
    if (!snapshots) return std::optional(TRY(pause(snapshots.error())));
    for (const auto& [record, snapshot] : *snapshots) {
      TRY(install_join(db_, env_, library_, record, snapshot));
    }
    // Comes last: the shoot has caught up only when the pull found nothing new and the snapshots
    // of the subscription are installed.
    TRY(delete_setting(db_, key_for("catchup", shoot_)));
    return std::optional<StepOutcome>();
  }

  // Carries a stop through its phases, one piece per step: `delete` retires the renditions one by
  // one, `notify` queues the removals of the photos, and `await_ack` waits for them and then
  // leaves. With no request the phase is empty, matches none of the words, and the step goes on.
  CompanionResult<std::optional<StepOutcome>> stop_request() {
    const auto phase = TRY(db_.optional<std::string>(
        "SELECT phase FROM sync_stop_requests WHERE shoot_uid = ?1", shoot_));
    if (phase == "await_ack") return finish_stop();
    if (phase == "delete") {
      const auto rendition =
          TRY(db_.optional<std::tuple<std::string, std::string, std::string>>(R"(
              SELECT photo_uid, kind, blob_hash FROM sync_renditions
              WHERE shoot_uid = ?1 ORDER BY photo_uid, kind LIMIT 1)",
                                                                              shoot_));
      // The query returns the first remaining rendition, and retiring it deletes its row. No row
      // left means that the phase is complete.
      if (!rendition) {
        TRY(db_.execute("UPDATE sync_stop_requests SET phase = 'notify' WHERE shoot_uid = ?1",
                        shoot_));
        return std::optional(StepOutcome::of(Kind::worked));
      }
      const auto& [photo, kind, hash] = *rendition;
      return std::optional(TRY(retire(photo, TRY(rendition_kind(kind)), hash)));
    }
    if (phase == "notify") {
      // The batch itself moves the phase to `await_ack` when it finds no more photos, so nothing
      // has to be checked here.
      TRY(companion::seed_stop_batch(db_, shoot_));
      return std::optional(StepOutcome::of(Kind::worked));
    }
    return std::optional<StepOutcome>();
  }

  // Retires the full renditions that the new option no longer covers, one per step, and changes
  // the option only when none is left. Until then the request stays stored, and a failed deletion
  // is taken up again by a later step.
  CompanionResult<std::optional<StepOutcome>> option_change() {
    const auto target = TRY(db_.optional<std::string>(
        "SELECT target_option FROM sync_option_changes WHERE shoot_uid = ?1", shoot_));
    if (!target) return std::optional<StepOutcome>();
    // For `previews` every full file goes. For `full_res_picks` those go whose photo is not a
    // pick: a cull of 1 stays, while null counts as 0 and goes, as does a photo that is no longer
    // in the catalog.
    const auto excluded = TRY(db_.optional<std::pair<std::string, std::string>>(R"(
        SELECT r.photo_uid, r.blob_hash FROM sync_renditions r
        LEFT JOIN images i ON i.uid = r.photo_uid
        WHERE r.shoot_uid = ?1 AND r.kind = 'full' AND (?2 = 'previews' OR COALESCE(i.cull, 0) <> 1)
        ORDER BY r.photo_uid LIMIT 1)",
                                                                                shoot_, *target));
    if (excluded) {
      return std::optional(TRY(retire(excluded->first, RenditionKind::full, excluded->second)));
    }
    // Back to `syncing`, since the new option may ask for files that have not been sent. The
    // request is deleted in the same transaction.
    TRY(in_transaction(db_, [&]() -> CompanionResult<void> {
      TRY(db_.execute(R"(
          UPDATE sync_shoots SET sync_option = ?2, state = 'syncing', updated_at = datetime('now')
          WHERE shoot_uid = ?1)",
                      shoot_, *target));
      TRY(db_.execute("DELETE FROM sync_option_changes WHERE shoot_uid = ?1", shoot_));
      return {};
    }));
    return std::optional(StepOutcome::of(Kind::worked));
  }

  // `state` was read at the start of the step and is still valid for its option here, because a
  // carried-out option change ends the step before this point.
  CompanionResult<StepOutcome> send_and_upload(const companion::ShootSync& state,
                                               bool phone_started) {
    if (auto sent = TRY(send_unacknowledged(db_, shoot_, library_, cloud_, still_current_))) {
      return *sent;
    }
    // There is nothing left to send, but membership operations of the stopping shoot are still
    // stored. Going on to `renditions` would seed or upload for a shoot that is about to leave.
    if (awaiting_ack_) return StepOutcome::of(Kind::awaiting_ack);
    // A shoot started here has its files sent from here. One started by the phone needs this only
    // with `full_res`, and only when its originals have been placed on this computer.
    const bool upload_work =
        !phone_started ||
        (state.option == SyncOption::full_res &&
         TRY(db_.one<bool>(
             "SELECT EXISTS (SELECT 1 FROM phone_placement_markers WHERE shoot_uid = ?1)",
             shoot_)));
    if (upload_work) {
      return renditions(db_, env_, library_, shoot_, state.option, pull_stop_, cloud_,
                        still_current_);
    }
    // The condition on the state keeps `updated_at` unchanged when the shoot is already `synced`.
    TRY(db_.execute(R"(
        UPDATE sync_shoots SET state = 'synced', updated_at = datetime('now')
        WHERE shoot_uid = ?1 AND state <> 'synced')",
                    shoot_));
    if (pull_stop_) return StepOutcome::pull_stopped_by(*pull_stop_);
    return StepOutcome::of(Kind::settled);
  }

 private:
  CompanionResult<StepOutcome> retire(std::string_view photo, RenditionKind kind,
                                      std::string_view hash) {
    return retire_one(db_, library_, shoot_, photo, kind, hash, cloud_, still_current_);
  }

  // Once this device's removals are acknowledged, the cloud forgets the shoot for it.
  CompanionResult<std::optional<StepOutcome>> finish_stop() {
    // Counts acknowledged rows too: a receipt alone does not end the wait, as the row of a removal
    // goes when its drop is pulled. Returning none lets the step go on to send what is still
    // queued.
    awaiting_ack_ = TRY(db_.one<bool>(R"(
        SELECT EXISTS (SELECT 1 FROM sync_outgoing_operations
                       WHERE cloud_library_uid = ?1 AND device_id = ?2 AND field = ?3))",
                                      library_, device_, sync::membership_field(shoot_)));
    if (awaiting_ack_) return std::optional<StepOutcome>();
    if (gone()) return std::optional(TRY(pause(CloudFailure::signed_out)));
    // The cloud is told what remains and not what leaves, so the list must hold every other
    // followed shoot.
    std::vector<std::string> remaining;
    for (const std::string& other : followed_) {
      if (other != shoot_) remaining.push_back(other);
    }
    if (auto left =
            cloud_.unsubscribe(library_, device_, remaining, TRY(pull_cursor(db_, library_)));
        !left) {
      return std::optional(TRY(pause(left.error())));
    }
    // Only after the cloud has agreed. If it fails, the request is still there, and the next step
    // comes back to this phase.
    TRY(db_.execute(R"(
        UPDATE sync_shoots SET state = 'not_synced', updated_at = datetime('now')
        WHERE shoot_uid = ?1)",
                    shoot_));
    TRY(db_.execute("DELETE FROM sync_stop_requests WHERE shoot_uid = ?1", shoot_));
    TRY(db_.execute("DELETE FROM sync_option_changes WHERE shoot_uid = ?1", shoot_));
    return std::optional(StepOutcome::of(Kind::settled));
  }

  sqlite::Connection& db_;
  const Environment& env_;
  std::string library_;
  std::string_view shoot_;
  std::string device_;
  CloudPort& cloud_;
  const StillCurrent& still_current_;
  std::vector<std::string> followed_;
  // Empty when the pull did not stop early; otherwise whether it stopped as a whole call. False is
  // therefore a stop as well, and the tests look at presence, not at the value.
  std::optional<bool> pull_stop_;
  bool awaiting_ack_ = false;
};

}  // namespace

// The counterpart of `step` for a library of which no shoot is synced here. It subscribes to an
// empty list, which replaces the earlier subscription, so calling it while a shoot syncs would
// make the cloud stop following that shoot.
CompanionResult<StepOutcome> pull_library(sqlite::Connection& db, const Environment& env,
                                          std::string_view library, CloudPort& cloud,
                                          const StillCurrent& still_current) {
  const auto paused = [](CloudFailure failure) { return StepOutcome::paused_by(failure); };
  const std::string device =
      TRY(sync::bind_installation(db, env.installation, sync::BindingTurn::again));
  if (!still_current()) return paused(CloudFailure::signed_out);
  if (auto registered = cloud.register_device(library, device); !registered) {
    return paused(registered.error());
  }
  TRY(retry_ready_held(db, library));

  if (!still_current()) return paused(CloudFailure::signed_out);
  const std::int64_t cursor = TRY(pull_cursor(db, library));
  const auto deliveries = cloud.pull(library, device, cursor);
  if (!deliveries) return paused(deliveries.error());
  if (!deliveries->empty()) {
    // The empty shoot uid makes `cloud_error` return the pause without writing a state or a reason
    // to any row.
    const PullResult handled =
        TRY(handle_pull(db, env, library, "", *deliveries, cursor, cloud, still_current));
    if (handled.finished) return *handled.finished;
    return StepOutcome::pull_stopped_by(handled.stopped.value_or(true));
  }
  TRY(clear_pull_stop(db, library));
  // Following no shoot, this computer still follows the cards.
  if (!still_current()) return paused(CloudFailure::signed_out);
  const auto snapshots = cloud.subscribe(library, device, {}, TRY(pull_cursor(db, library)));
  if (!snapshots) return paused(snapshots.error());
  for (const auto& [record, snapshot] : *snapshots) {
    TRY(install_join(db, env, library, record, snapshot));
  }
  return StepOutcome::of(Kind::settled);
}

// Runs one step for a shoot that has a row in `sync_shoots`. The caller repeats it and chooses its
// pause from the outcome. Errors are kept for a wrong link, a shoot that does not sync and
// failures of the database or the sync core; cloud failures come back as `paused`.
CompanionResult<StepOutcome> step(sqlite::Connection& db, const Environment& env,
                                  std::string_view library, std::string_view shoot,
                                  CloudPort& cloud, const StillCurrent& still_current) {
  const auto linked = TRY(companion::link(db));
  if (!linked) return fail(CompanionError::not_linked());
  const bool phone_started =
      TRY(db.one<bool>("SELECT NOT started_here FROM sync_shoots WHERE shoot_uid = ?1", shoot));
  // The library must still be the linked one. Consent is asked only for shoots started here, whose
  // photos this computer would send on its own; a shoot from the phone is in the cloud by the
  // phone's doing.
  if (linked->library != library || (!phone_started && !linked->consented)) {
    return fail(CompanionError::not_linked());
  }
  const auto state = TRY(companion::shoot_state(db, shoot));
  if (!state) return fail(CompanionError::not_synced());
  std::string shoot_library = TRY(
      db.one<std::string>("SELECT cloud_library_uid FROM sync_shoots WHERE shoot_uid = ?1", shoot));
  std::string device = TRY(sync::bind_installation(db, env.installation, sync::BindingTurn::again));
  Step work(db, env, std::move(shoot_library), shoot, std::move(device), cloud, still_current);

  if (!phone_started) {
    // Refused while the shoot catches up; a later step tries again.
    if (auto published = companion::publish_name_once(db, shoot);
        !published && published.error().kind != CompanionError::Kind::sync) {
      return fail(published.error());
    }
  } else if (auto lowered = TRY(work.lower_phone_shoot())) {
    return *lowered;
  }
  // The pull comes before anything is sent, so the step works on what the cloud already knows.
  // When deliveries were handled in full, the step ends, and stops, options and uploads wait until
  // a pull finds nothing more.
  if (auto ended = TRY(work.pull_and_subscribe(phone_started))) return *ended;
  if (auto stopped = TRY(work.stop_request())) return *stopped;
  // A stop that waits for its receipts sends them before anything else changes.
  if (!work.awaiting_ack()) {
    if (auto changed = TRY(work.option_change())) return *changed;
  }
  return work.send_and_upload(*state, phone_started);
}

}  // namespace vorlen::catalog::companion_job
