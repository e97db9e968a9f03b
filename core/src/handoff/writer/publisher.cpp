/*
 * Carries outputs from a temporary file to their final name, writing to the ledger between the
 * file operations so that a later run can tell how far this one came. A batch goes through
 * `begin`, `write_piece`, `finish`, `check_readback`, `record_intents`, `rename` and
 * `record_finals`, in that order. Recovery instead starts from the row's recorded state and ends
 * in `record_final`, a collision or a fresh start. Both take a file as the job's own by its
 * recorded id and its hash. Hashing goes through the one `buffer_`, so a publisher must not hash
 * on two threads at once.
 */
#include "handoff/writer/publisher.h"

#include <map>

namespace vorlen::handoff {
namespace {

using ledger::OutputCode;
using ledger::OutputState;
using ReadFrom = OutputFolder::ReadFrom;

// A row without an id stops the step with `state`, so that no file is matched by its name alone.
PublishResult<files::FileId> recorded(std::optional<files::FileId> id) {
  if (!id) return fail(PublishFault::state);
  return *id;
}

// There are three answers: true for the job's own file, false for a free name, and an error where
// something else holds the name or the row has no id.
PublishResult<bool> has_temp(const ledger::OutputRecord& row, const OutputFolder& folder) {
  return TRY(folder.find_own(row.temp_name.value_or(""), TRY(recorded(row.temp_id())))).has_value();
}

// A row without a temporary name has nothing to remove and succeeds. A name without an id fails,
// and nothing is deleted.
PublishResult<void> cleanup_temp(const ledger::OutputRecord& row, const OutputFolder& folder) {
  if (!row.temp_name) return {};
  return folder.remove_temp(*row.temp_name, TRY(recorded(row.temp_id())));
}

// Whether a look failed at the file itself, rather than for want of what says which file it is.
bool is_failed_look(const PublishError& error) {
  return error.is(PublishFault::final_changed) || error.as<IoError>() != nullptr;
}

}  // namespace

PublishResult<OutputFolder> Publisher::folder_of(const Row& row, std::uint64_t bytes_needed) const {
  const Token& token = row.destination_token_ref;
  // The token must still stand for the destination that was noted in the row; otherwise the output
  // could land in another folder than the planned one.
  if (TRY(destinations_.identity_json(token)) != row.destination_identity)
    return fail(PublishFault::state);
  return OutputFolder::of(TRY(destinations_.verify(token, ledger_.job_uid(), bytes_needed)),
                          ledger_.job_uid());
}

PublishResult<Publisher::Begun> Publisher::begin(const Row& row, std::uint64_t bytes,
                                                 bool partly_read) {
  OutputFolder folder = TRY(folder_of(row, bytes));
  TRY(ledger_.record_partly_read(row.seq, partly_read));
  // This comes before the file is made. A run that stops between `create_new` and `record_temp`
  // then leaves a row that is `reading` without a temporary name, which is what `recover_output`
  // takes as the sign to sweep.
  TRY(ledger_.set_output_state(row.seq, OutputState::reading));
  std::string temp_name = folder.new_temp_name();
  files::File temp = TRY(folder.dir().create_new(temp_name));
  const files::FileId id = TRY(folder.identity(temp));
  TRY(ledger_.record_temp(row.seq, temp_name, id));
  return Begun{std::move(folder), std::move(temp_name), std::move(temp), id};
}

IoResult<void> Publisher::write_piece(const Begun& begun, ByteView piece) {
  TRY(begun.temp.write_all(piece));
  // Durability does not rest on this call: `finish` syncs the file before it is read back.
  begun.temp.start_writeback();
  return {};
}

PublishResult<Publisher::Staged> Publisher::finish(const Row& row, Begun begun, std::string hash,
                                                   std::optional<files::FileTime> modified) {
  // The time is set ahead of the sync so that the sync covers it too. The sync in turn has to
  // precede the reading back, which is meant to see what the disk holds and not what is still
  // waiting in memory.
  if (modified) TRY(begun.temp.set_modified(*modified));
  TRY(begun.temp.sync());
  TRY(ledger_.set_output_state(row.seq, OutputState::verifying));
  OutputFolder::Reading readback = TRY(begun.folder.start_reading(begun.temp_name, ReadFrom::disk));
  // The file is opened again by name, so another id means that something else has taken the
  // temporary name since `begin`.
  if (readback.id != begun.id) return fail(PublishFault::verify_failed);
  return Staged{
      row.seq,         row.group_seq,      row.destination_token_ref, std::move(begun.folder),
      std::move(hash), std::move(readback)};
}

PublishResult<void> Publisher::check_readback(const Staged& staged) {
  // The hash checks that the name still holds the file that was written.
  if (TRY(staged.folder.hash(staged.readback, buffer_)).hash != staged.hash)
    return fail(PublishFault::verify_failed);
  return {};
}

// Must come before `rename`. Later checks compare a file with the row's `expected_hash`, and
// `was_renamed` answers false for a row that has none.
PublishResult<void> Publisher::record_intents(std::span<const Staged* const> staged) const {
  std::vector<ledger::PublishIntent> intents;
  for (const Staged* output : staged) intents.push_back({output->seq, output->hash});
  TRY(ledger_.record_publish_intents(intents));
  return {};
}

PublishResult<bool> Publisher::rename(const Staged& staged) {
  // The row is read again because the temporary name and id were recorded after the caller's copy
  // of it was planned.
  const Row row = TRY(ledger_.row(staged.seq));
  TRY(destinations_.verify(row.destination_token_ref, ledger_.job_uid()));
  if (!TRY(has_temp(row, staged.folder))) return fail(PublishFault::final_changed);
  const IoResult<void> renamed =
      staged.folder.dir().rename_noreplace(*row.temp_name, staged.folder.dir(), row.final_name);
  if (renamed) return true;
  // A taken name is the one failure that becomes false. Any other error is passed on, with the
  // temporary file still on record.
  if (renamed.error().kind == IoErrorKind::already_exists) return false;
  return fail(renamed.error());
}

PublishResult<void> Publisher::give_way(const Staged& staged) const {
  return resolve_collision(TRY(ledger_.row(staged.seq)), staged.folder);
}

// `outcomes` and `publications` run parallel to `renamed` by index, and a failed output keeps an
// empty publication in its place.
std::vector<PublishResult<void>> Publisher::record_finals(std::span<const Staged* const> renamed) {
  std::vector<PublishResult<void>> outcomes;
  std::vector<std::optional<ledger::Publication>> publications;
  for (const Staged* output : renamed) {
    // The lambda gives `TRY` something to return from, so that one bad output fails by itself and
    // does not end the batch.
    PublishResult<ledger::Publication> publication = [&]() -> PublishResult<ledger::Publication> {
      return this->publication(TRY(ledger_.row(output->seq)), output->folder);
    }();
    if (publication) {
      outcomes.emplace_back();
      publications.emplace_back(std::move(*publication));
    } else {
      outcomes.emplace_back(fail(std::move(publication).error()));
      publications.emplace_back();
    }
  }

  // One sync makes every rename into the folder durable.
  std::map<Token, IoResult<void>> synced;
  for (std::size_t i = 0; i < renamed.size(); ++i) {
    if (!outcomes[i]) continue;
    const Staged& output = *renamed[i];
    // A failed sync is kept in the map as well: four outputs in one folder cost one attempt, and
    // all four are judged by its result.
    auto folder = synced.find(output.destination);
    if (folder == synced.end()) {
      folder = synced.emplace(output.destination, output.folder.dir().sync()).first;
    }
    // A server may refuse to sync a folder, and cannot be trusted when it agrees.
    if (!folder->second && !output.folder.is_network()) outcomes[i] = fail(folder->second.error());
  }

  std::vector<ledger::PublishedOutput> published;
  for (std::size_t i = 0; i < renamed.size(); ++i) {
    // The publication can be dereferenced here, as an outcome is still good at this point only
    // where one was stored.
    if (outcomes[i]) published.push_back({renamed[i]->seq, *publications[i]});
  }
  if (published.empty()) return outcomes;
  const LedgerResult<void> recorded = ledger_.record_published(published);
  if (!recorded) {
    // The ledger write covers all outputs together, so its failure turns each remaining success
    // into a failure. If one of five had already failed as `final_changed`, it keeps that error
    // and the other four get the ledger's.
    for (PublishResult<void>& outcome : outcomes) {
      if (outcome) outcome = fail(PublishError(recorded.error()));
    }
  }
  return outcomes;
}

PublishResult<void> Publisher::withdraw(const Staged& staged) const {
  return start_over(TRY(ledger_.row(staged.seq)), staged.folder);
}

PublishResult<void> Publisher::rename_into_place(const Row& row, const OutputFolder& folder) {
  if (!TRY(has_temp(row, folder))) return fail(PublishFault::final_changed);
  const IoResult<void> renamed =
      folder.dir().rename_noreplace(*row.temp_name, folder.dir(), row.final_name);
  if (renamed) return record_final(row, folder);
  // Recovery deals with one row at a time, so the collision is settled here at once instead of
  // being left to the caller as in `rename`.
  if (renamed.error().kind == IoErrorKind::already_exists) return resolve_collision(row, folder);
  return fail(renamed.error());
}

PublishResult<void> Publisher::record_final(const Row& row, const OutputFolder& folder) {
  const ledger::Publication file = TRY(publication(row, folder));
  // A server may refuse to sync a folder, and cannot be trusted when it agrees.
  const IoResult<void> synced = folder.dir().sync();
  if (!synced && !folder.is_network()) return fail(synced.error());
  TRY(ledger_.record_published(row.seq, file));
  return {};
}

PublishResult<ledger::Publication> Publisher::publication(const Row& row,
                                                          const OutputFolder& folder) {
  // These bytes have been read back from the disk before; this is about what has the name now.
  const auto file = TRY(folder.hash_file(row.final_name, ReadFrom::anywhere, buffer_));
  // Both must match. A copy with the same bytes but another id is not the job's file, and the same
  // file with other bytes is no longer what was written.
  if (file.hash != row.expected_hash || file.id != row.temp_id())
    return fail(PublishFault::final_changed);
  return ledger::Publication{file.id, file.hash, file.signature, folder.is_network()};
}

PublishResult<void> Publisher::resolve_collision(const Row& row, const OutputFolder& folder) const {
  // This goes first because it plans the row again; the skip or block recorded below has to be the
  // last word. Beside the originals just this output is skipped, while elsewhere its whole group
  // is blocked.
  TRY(start_over(row, folder));
  if (TRY(destinations_.kind(row.destination_token_ref)) == DestinationKind::beside_originals) {
    TRY(ledger_.set_output_state(row.seq, OutputState::skipped, OutputCode::existing_sidecar));
    return fail(PublishFault::skipped_existing);
  }
  TRY(ledger_.block_group_for_publish_collision(row.group_seq));
  return fail(PublishFault::collision);
}

PublishResult<void> Publisher::start_over(const Row& row, const OutputFolder& folder) const {
  // The file is removed while the ledger still names it. If the removal fails, the name and id
  // stay on record for another try.
  TRY(cleanup_temp(row, folder));
  TRY(ledger_.plan_again(row.seq));
  if (!row.temp_name) return {};
  if (!row.temp_dev || !row.temp_ino) return fail(PublishFault::state);
  TRY(ledger_.clear_temp_for_retry(row.seq, *row.temp_name, *row.temp_dev, *row.temp_ino));
  return {};
}

PublishResult<void> Publisher::discard_temp(const Row& row) const {
  return cleanup_temp(row, TRY(folder_of(row)));
}

PublishResult<void> Publisher::recover_output(const Row& row) {
  // These two states are settled, and recovery leaves them alone.
  if (row.state == OutputState::blocked || row.state == OutputState::skipped) return {};
  const OutputFolder folder = TRY(folder_of(row));
  if (row.state == OutputState::publishing) return resume_publishing(row, folder);
  // An earlier run may have renamed the file and failed afterwards. This has to be asked before
  // `start_over`, which clears the id that proves it.
  if (TRY(was_renamed(row, folder))) return record_final(row, folder);
  if (row.state == OutputState::reading && !row.temp_name) {
    // The recorded names of the job are handed over so that temporary files belonging to other
    // rows are spared.
    TRY(folder.sweep_unrecorded_temps(TRY(ledger_.temp_names())));
  }
  return start_over(row, folder);
}

// False leads `recover_output` to start over, so a look that failed for any reason but
// `final_changed` is returned as an error instead.
PublishResult<bool> Publisher::was_renamed(const Row& row, const OutputFolder& folder) {
  if (!row.expected_hash || !row.temp_id()) return false;
  const auto found = folder.find_own(row.final_name, *row.temp_id());
  if (!found && found.error().is(PublishFault::final_changed)) return false;  // Not ours.
  if (!TRY(found)) return false;
  // Where a volume keeps no inode numbers, every file of it has the identity that was recorded.
  // A file that cannot be read now may be ours, and starting over would forget what says so.
  const auto file = folder.hash_file(row.final_name, ReadFrom::disk, buffer_);
  if (!file && file.error().is(PublishFault::final_changed)) return false;
  return TRY(file).hash == row.expected_hash;
}

PublishResult<void> Publisher::resume_publishing(const Row& row, const OutputFolder& folder) {
  if (TRY(has_temp(row, folder))) {
    // The row may come from a run that has ended, so the temporary file is hashed from the disk
    // again before it gets its final name. On a mismatch both file and row stay as they are.
    if (TRY(folder.hash_file(*row.temp_name, ReadFrom::disk, buffer_)).hash != row.expected_hash) {
      return fail(PublishFault::verify_failed);
    }
    return rename_into_place(row, folder);
  }
  const auto renamed = folder.find_own(row.final_name, TRY(recorded(row.temp_id())));
  // The temporary name is free, so the final name decides: the job's own file means that the
  // rename was done, a free name means that the output must be made again, and a foreign file is a
  // collision.
  if (renamed) return *renamed ? record_final(row, folder) : start_over(row, folder);
  if (renamed.error().is(PublishFault::final_changed)) return resolve_collision(row, folder);
  return fail(renamed.error());
}

// A file that could not be looked at or read back counts as changed, so that the job is never
// called verified on the strength of a look that failed; the next audit that finds the file as
// it was published clears that.
PublishResult<void> Publisher::audit_published_output(const Row& row) {
  const OutputFolder folder = TRY(folder_of(row));
  const auto found = folder.find_own(row.final_name, TRY(recorded(row.published_id())));
  if (!found && !is_failed_look(found.error())) return {};
  std::optional<ledger::PublishedSignature> proven;
  if (found && *found) {
    const ledger::PublishedSignature signature{(*found)->size, (*found)->modified};
    // Equal size and time spare the hashing, but not for a row that carries an error code: its
    // file must be hashed before the mark can be cleared.
    if (!row.error_code && TRY(ledger_.published_signature(row.seq)) == signature) return {};
    const auto hashed = folder.hash_file(row.final_name, ReadFrom::disk, buffer_);
    // A file that was merely touched has a new time but the old hash. It counts as proven, and its
    // new signature goes to the ledger. If the name is free or the hash differs, `proven` stays
    // empty and the row is marked as changed.
    if (hashed && hashed->hash == row.published_hash) proven = hashed->signature;
  }
  TRY(ledger_.record_published_check(row.seq, proven, !proven));
  return {};
}

}  // namespace vorlen::handoff
