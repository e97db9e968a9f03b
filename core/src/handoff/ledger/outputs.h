#pragma once

#include "files/pinned_source.h"
#include "handoff/ledger/jobs.h"
#include "handoff/ledger/link.h"

// The rows that show, after any crash, where each file of a job stood: whether it has a temporary
// file and which, whether that was about to be renamed, and what was published.
namespace vorlen::handoff::ledger {

NAMED_ENUM(OutputState, planned, reading, rendering, verifying, publishing, published, failed,
           blocked, skipped);

// All that is ever stored about a failure; no error's text is.
NAMED_ENUM(OutputCode, source_changed, source_missing, rendition_decode_failed,
           rendition_metadata_failed, rendition_color_failed, rendition_cmyk_unsupported,
           rendition_raw_metadata_limited, rendition_size_failed, source_or_encode_failed,
           publish_failed, name_taken_at_publish, existing_sidecar, published_final_changed,
           source_link, rendition_preview_too_small);

struct OutputRecord {
  std::int64_t seq;
  std::int64_t photo_id;
  std::int64_t group_seq;
  std::string component;
  bool required;
  std::optional<std::string> preset_uid;
  std::optional<std::uint32_t> preset_version;
  Token destination_token_ref;
  std::string destination_identity;
  std::string final_name;
  std::optional<std::string> temp_name;
  std::optional<std::string> temp_dev;
  std::optional<std::string> temp_ino;
  std::optional<std::string> expected_hash;
  std::optional<std::string> published_dev;
  std::optional<std::string> published_ino;
  std::optional<std::string> published_hash;
  bool durability_unconfirmed;
  OutputState state;
  std::optional<OutputCode> error_code;
  bool partly_read;  // A rendition made from only what could be read of its original.

  // The files' identities, as `files::StableIds` gives them.
  std::optional<files::FileId> temp_id() const;
  std::optional<files::FileId> published_id() const;
};

// Tells that a published file is untouched without hashing it again.
using PublishedSignature = files::ContentStamp;

struct Publication {
  files::FileId id;
  std::string hash;
  PublishedSignature signature;
  bool durability_unconfirmed = false;
};

struct PublishIntent {
  std::int64_t seq;
  std::string expected_hash;
};

struct PublishedOutput {
  std::int64_t seq;
  Publication file;
};

// At most `limit`, which is 1 to 4096, in the order of `seq`.
LedgerResult<std::vector<OutputRecord>> output_page(sqlite::Connection& db,
                                                    std::string_view job_uid,
                                                    std::int64_t after_seq, std::uint32_t limit);
// All of them, a page at a time.
LedgerResult<void> each_output(sqlite::Connection& db, std::string_view job_uid,
                               const std::function<void(const OutputRecord&)>& visit);

// Carries one job's outputs from `planned` to `published`. It stamps its changes with `now`, and
// holds its link for one call at a time.
class OutputLedger {
 public:
  OutputLedger(std::shared_ptr<const LedgerLink> link, std::string job_uid, std::string now)
      : link_(std::move(link)), job_uid_(std::move(job_uid)), now_(std::move(now)) {}
  // Over a connection that outlives it.
  OutputLedger(sqlite::Connection& db, std::string job_uid, std::string now)
      : OutputLedger(std::make_shared<const LedgerLink>(db), std::move(job_uid), std::move(now)) {}

  const std::string& job_uid() const { return job_uid_; }

  LedgerResult<OutputRecord> row(std::int64_t seq) const;
  LedgerResult<std::vector<std::string>> temp_names() const;

  // To any state but `publishing` and `published`, which have their own steps.
  LedgerResult<void> set_output_state(std::int64_t seq, OutputState state,
                                      std::optional<OutputCode> code = {}) const;
  // Puts an unpublished output back to `planned`: directly from `failed` or `blocked`, through
  // `failed` from the states of an unfinished one.
  LedgerResult<void> plan_again(std::int64_t seq) const;
  // Forgets the temporary file of a planned output, once it has been dealt with. The name and the
  // identity must be the recorded ones.
  LedgerResult<void> clear_temp_for_retry(std::int64_t seq, std::string_view name,
                                          std::string_view device, std::string_view inode) const;

  LedgerResult<void> record_temp(std::int64_t seq, std::string_view name, files::FileId id) const;
  // Whether what is being written was made from only part of its original, each time it is.
  LedgerResult<void> record_partly_read(std::int64_t seq, bool partly_read) const;
  // The last write before the rename. Several are recorded together or not at all.
  LedgerResult<void> record_publish_intent(std::int64_t seq, std::string_view expected_hash) const;
  LedgerResult<void> record_publish_intents(std::span<const PublishIntent> intents) const;
  // Also of an output that failed after its intent, since the rename may have been done. Several
  // are recorded together or not at all.
  LedgerResult<void> record_published(std::int64_t seq, const Publication& file) const;
  LedgerResult<void> record_published(std::span<const PublishedOutput> outputs) const;
  // Blocks the outputs of the group that are untouched, and answers how many. None may be in
  // flight.
  LedgerResult<std::uint64_t> block_group_for_publish_collision(std::int64_t group_seq) const;

  LedgerResult<std::optional<PublishedSignature>> published_signature(std::int64_t seq) const;
  // Marks the output changed or not, and keeps the signature that it was found with, if any.
  LedgerResult<void> record_published_check(std::int64_t seq,
                                            const std::optional<PublishedSignature>& signature,
                                            bool changed) const;

 private:
  LedgerResult<OutputRecord> row_in(sqlite::Connection& db, std::int64_t seq) const;
  LedgerResult<void> set_state_in(sqlite::Connection& db, std::int64_t seq, OutputState state,
                                  std::optional<OutputCode> code) const;
  SqlResult<std::int64_t> store_signature(sqlite::Connection& db, std::int64_t seq,
                                          const PublishedSignature& signature) const;

  std::shared_ptr<const LedgerLink> link_;
  std::string job_uid_;
  std::string now_;
};

}  // namespace vorlen::handoff::ledger
