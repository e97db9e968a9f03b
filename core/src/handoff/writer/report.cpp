/*
 * Sums up a job in one pass over the ledger's output rows and one over the manifest's groups. The
 * first pass fills the counts of outputs and notes for each group how many are published without
 * an error code. The second compares that number with the outputs that the manifest gives the
 * group, which decides whether the group, and in the end the job, is verified. A row's `group_seq`
 * serves as the group's position in the manifest.
 */
#include "handoff/writer/report.h"

#include "handoff/ledger/outputs.h"
#include "handoff/writer/start.h"

namespace vorlen::handoff {
namespace {

using ledger::OutputCode;
using ledger::OutputRecord;
using ledger::OutputState;

// The limits cut the lists and not the counts: 1200 changed outputs are counted as 1200, with the
// first 1000 listed.
constexpr std::size_t max_listed_changes = 1000;
constexpr std::size_t max_listed_partly_read = 100;

void count_published(JobReport& report, const OutputRecord& row) {
  ++report.written;
  if (row.durability_unconfirmed) ++report.durability_unconfirmed;
  if (row.partly_read && ++report.partly_read <= max_listed_partly_read)
    report.partly_read_names.push_back(row.final_name);
  // Other error codes are not counted as a change, but they too keep the output from being intact
  // in `report_job`.
  if (row.error_code != OutputCode::published_final_changed) return;
  if (++report.changed_after_publish <= max_listed_changes)
    report.changed_output_sequences.push_back(row.seq);
}

void count_output(JobReport& report, const OutputRecord& row) {
  ++report.total_outputs;
  if (row.state == OutputState::published) {
    count_published(report, row);
  } else if (row.state == OutputState::skipped) {
    ++report.skipped_outputs;
    ++report.skipped_existing_sidecar;
  } else if (row.state != OutputState::failed && row.state != OutputState::blocked) {
    // Whatever is not published, skipped, failed or blocked lands here, such as an output left in
    // `reading` or `verifying`.
    ++report.pending_outputs;
  } else if (row.error_code == OutputCode::name_taken_at_publish) {
    ++report.blocked_name_taken_at_publish;
  } else {
    ++report.failed;
    if (row.error_code == OutputCode::rendition_raw_metadata_limited)
      ++report.raw_metadata_limitation;
  }
}

void count_group(JobReport& report, const WriterGroup& group, std::size_t intact_outputs) {
  ++report.total_groups;
  if (group.no_sidecar_kind == FileKind::jpeg) ++report.jpeg_only_limitation;
  if (has_note<LightroomWillNotShowVerdict>(group.notes) ||
      is_skipped_for(group.disposition, SkipReason::no_proprietary_raw)) {
    ++report.non_raw_limitation;
  }
  // This counter has two sources: whole groups skipped by their disposition, and single outputs
  // that `count_output` finds skipped.
  if (is_skipped_for(group.disposition, SkipReason::existing_sidecar))
    ++report.skipped_existing_sidecar;
  if (const auto* block = std::get_if<BlockReason>(&group.disposition)) {
    ++report.blocked_photos;
    if (block->kind == BlockKind::changed_since_import) ++report.changed_since_import;
  }
  // A group without outputs does not count as verified, and neither does one with three of its
  // four intact.
  if (!group.outputs.empty() && intact_outputs == group.outputs.size()) ++report.verified_groups;
}

}  // namespace

WriterResult<JobReport> report_job(sqlite::Connection& db, const JobManifest& manifest) {
  JobReport report{.job_uid = TRY(job_of(db, manifest)).uid};
  std::map<std::int64_t, std::size_t> intact;  // By group.
  TRY(ledger::each_output(db, manifest.uid, [&](const OutputRecord& row) {
    count_output(report, row);
    intact[row.group_seq] += row.state == OutputState::published && !row.error_code ? 1 : 0;
  }));
  // The map is ordered by group, so this finds any row at or past the end of the manifest: with
  // three groups, a `group_seq` of 3.
  if (intact.lower_bound(std::ssize(manifest.groups)) != intact.end()) {
    return fail(WriterFault::manifest_changed);
  }
  for (std::int64_t position = 0; const WriterGroup& group : manifest.groups) {
    // A group without rows gets zero here, as indexing the map adds the missing entry.
    count_group(report, group, intact[position++]);
  }
  report.verified_job = report.verified_groups == report.total_groups;
  report.offer_package = report.skipped_existing_sidecar > 0;
  return report;
}

}  // namespace vorlen::handoff
