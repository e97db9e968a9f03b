/*
 * Reads a job's failed outputs from the ledger one page at a time, in order of `seq`, and maps
 * their stored codes to the reasons shown for them. Passing a page's `next` as `after_sequence`
 * continues after its last row.
 */
#include "native/handoff/jobs/failure_page.h"

#include "handoff/ledger/outputs.h"

namespace vorlen::handoff {
namespace {

constexpr std::int64_t page_size = 100;

// The fields stand in the column order of the SELECT below; change both together.
struct FailureRow {
  std::int64_t seq;
  std::string final_name;
  std::string destination_token_ref;
  std::string error_code;
  bool retryable;
};

HandoffFailureReason reason_of(std::string_view error_code) {
  using Code = ledger::OutputCode;
  using enum HandoffFailureReason;
  // A name that is no known code is treated as `source_or_encode_failed`, which the default turns
  // into `read_or_encode`.
  switch (from_name<Code>(error_code).value_or(Code::source_or_encode_failed)) {
    case Code::source_missing: return source_missing;
    case Code::source_link: return source_link;
    case Code::source_changed: return source_changed;
    case Code::publish_failed: return publish;
    case Code::name_taken_at_publish: return name_taken;
    case Code::rendition_size_failed: return size;
    case Code::rendition_color_failed: return color;
    case Code::rendition_decode_failed: return decode;
    case Code::rendition_preview_too_small: return preview_too_small;
    case Code::rendition_metadata_failed:
    case Code::rendition_raw_metadata_limited: return metadata;
    case Code::published_final_changed: return changed_after_publish;
    default: return read_or_encode;
  }
}

}  // namespace

SqlResult<FailurePage> failure_page(sqlite::Connection& db, std::string_view job_uid,
                                    std::int64_t after_sequence) {
  // Outputs with `published_final_changed` are listed whatever their state, but are retryable only
  // if that state is failed or blocked. One row more than a page is fetched to learn whether
  // others follow.
  std::vector<FailureRow> rows = TRY(db.all<FailureRow>(R"(
      SELECT seq, final_name, destination_token_ref, coalesce(error_code, ''),
             state IN ('failed','blocked')
      FROM handoff_outputs
      WHERE job_uid=?1 AND seq>?2
        AND (state IN ('failed','blocked') OR error_code='published_final_changed')
      ORDER BY seq LIMIT ?3)",
                                                        job_uid, after_sequence, page_size + 1));
  FailurePage page;
  // With 101 rows the last is dropped and `next` is the `seq` of the 100th, so the dropped row
  // opens the next page. With exactly 100, `next` stays unset.
  if (std::ssize(rows) > page_size) {
    rows.pop_back();
    page.next = rows.back().seq;
  }
  for (FailureRow& row : rows) {
    // Two codes share the reason `metadata`; this flag marks the one that is
    // `rendition_metadata_failed`.
    const bool damaged = from_name<ledger::OutputCode>(row.error_code) ==
                         ledger::OutputCode::rendition_metadata_failed;
    page.failures.push_back({row.seq, std::move(row.final_name),
                             std::move(row.destination_token_ref), reason_of(row.error_code),
                             row.retryable, damaged});
  }
  return page;
}

}  // namespace vorlen::handoff
