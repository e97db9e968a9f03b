#pragma once

#include "handoff/writer/output_data.h"
#include "handoff/writer/output_folder.h"

namespace vorlen::handoff {

// Puts one job's outputs in place, and settles those that an earlier run left half done.
//
// An output goes to a temporary file, is synced and read back from the disk, and only then is
// renamed, by a rename that cannot replace anything. The ledger learns of each step before the next
// is taken. When a file is not what the ledger says, the publisher stops rather than guess.
class Publisher {
 public:
  Publisher(ledger::OutputLedger ledger, const Destinations& destinations)
      : ledger_(std::move(ledger)), destinations_(destinations) {}

  // An output in its synced temporary file, whose reading back from the disk has begun.
  struct Staged {
    std::int64_t seq;
    std::int64_t group_seq;
    Token destination;
    OutputFolder folder;
    std::string hash;  // Of what was written.
    OutputFolder::Reading readback;
  };

  // An output's temporary file, made and recorded, into which its data is being written.
  struct Begun {
    OutputFolder folder;
    std::string temp_name;
    files::File temp;
    files::FileId id;
  };

  // Several outputs are under way at once, so that one file's reading back overlaps the writing
  // of the next, and what they can share is done once for all. Each goes through these steps in
  // turn, and the ledger learns of each before the next.
  //
  // `row` must be planned; `bytes` are what will be written.
  PublishResult<Begun> begin(const ledger::OutputRecord& row, std::uint64_t bytes,
                             bool partly_read);
  // Each piece of the data in turn.
  static IoResult<void> write_piece(const Begun& begun, ByteView piece);
  // Once every piece is written: `hash` is theirs, and `modified` the time that the file keeps.
  PublishResult<Staged> finish(const ledger::OutputRecord& row, Begun begun, std::string hash,
                               std::optional<files::FileTime> modified);
  // Whether the disk gave back what was written.
  PublishResult<void> check_readback(const Staged& staged);
  // In one durable write, for those that were read back.
  PublishResult<void> record_intents(std::span<const Staged* const> staged) const;
  // Answers false, having done nothing, where the name has been taken meanwhile: that output's
  // photo must then `give_way`, once none of its other outputs is under way.
  PublishResult<bool> rename(const Staged& staged);
  // Always fails: with `collision` or `skipped_existing` once the ledger says so.
  PublishResult<void> give_way(const Staged& staged) const;
  // Hashes each renamed file again, syncs each of their folders once and records all that are
  // still what was written in one durable write. Answers each one's outcome, in their order.
  std::vector<PublishResult<void>> record_finals(std::span<const Staged* const> renamed);
  // Takes back an output that will not be renamed in this run, removing its temporary file.
  PublishResult<void> withdraw(const Staged& staged) const;

  // Finishes an unfinished or failed output if its rename was due or done, and otherwise plans it
  // again.
  PublishResult<void> recover_output(const ledger::OutputRecord& row);
  // Notes whether a published file is still what was published.
  PublishResult<void> audit_published_output(const ledger::OutputRecord& row);
  // For an output that will not be tried again. Its row stays as it is.
  PublishResult<void> discard_temp(const ledger::OutputRecord& row) const;

  // The folder of the row, if it is still the job's and has room.
  PublishResult<OutputFolder> folder_of(const ledger::OutputRecord& row,
                                        std::uint64_t bytes_needed = 0) const;

 private:
  using Row = ledger::OutputRecord;

  PublishResult<void> rename_into_place(const Row& row, const OutputFolder& folder);
  PublishResult<void> record_final(const Row& row, const OutputFolder& folder);
  // What the ledger will record of a renamed file, if it is still what was written.
  PublishResult<ledger::Publication> publication(const Row& row, const OutputFolder& folder);
  PublishResult<void> resume_publishing(const Row& row, const OutputFolder& folder);
  // Whether a run that failed after its rename left this row's own file under the final name.
  PublishResult<bool> was_renamed(const Row& row, const OutputFolder& folder);
  // Always fails: with `collision` or `skipped_existing` once the ledger says so.
  PublishResult<void> resolve_collision(const Row& row, const OutputFolder& folder) const;
  PublishResult<void> start_over(const Row& row, const OutputFolder& folder) const;

  ledger::OutputLedger ledger_;
  const Destinations& destinations_;
  Bytes buffer_ = Bytes(1 << 20);
};

// Whether the error only says that the collision rule has dealt with the output.
inline bool is_collision(const PublishError& error) {
  return error.is(PublishFault::collision) || error.is(PublishFault::skipped_existing);
}

}  // namespace vorlen::handoff
