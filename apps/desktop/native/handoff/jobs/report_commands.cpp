/*
 * Answers two commands about a stored hand-off job: one returns a page of its report, the other
 * shows one of its folders in the desktop's file manager. A report reads the manifest, the counts,
 * the folders, a page of failures and the names of changed photos on one connection inside one
 * transaction, and `report_dto` joins them into the answer. A reveal turns the page's token into
 * the identity stored for the job while it holds the writer, and lets the writer go before it
 * turns to the folder itself. The first step that fails ends either command with a job error.
 */
#include "handoff/writer/report.h"
#include "native/handoff/commands.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/jobs/failure_page.h"
#include "native/handoff/jobs/stored_job.h"
#include "native/platform/desktop.h"

namespace vorlen::handoff {
namespace {

using library::CatalogState;
using enum HandoffJobError;

struct HandoffReportRequest {
  std::string job_uid;
  std::optional<std::string> after_sequence;  // None for the first page of failures.
};
JSON_RECORD(HandoffReportRequest, job_uid, after_sequence);

struct HandoffRevealRequest {
  std::string job_uid;
  Token destination_token;
};
JSON_RECORD(HandoffRevealRequest, job_uid, destination_token);

// Only `failures` and `next_failure_sequence` depend on the request's cursor. The rest describes
// the whole job and is worked out again for each page asked for.
struct HandoffJobReportDto {
  std::string job_uid;
  json::Decimal written;
  json::Decimal skipped_existing_sidecar;
  json::Decimal blocked_name_taken_at_publish;
  json::Decimal jpeg_only_limitation;
  json::Decimal non_raw_limitation;
  json::Decimal raw_metadata_limitation;
  json::Decimal failed;
  json::Decimal total_outputs;
  json::Decimal skipped_outputs;
  json::Decimal pending_outputs;
  json::Decimal blocked_photos;
  json::Decimal changed_since_import;
  std::vector<std::string> changed_since_import_files;  // The first hundred, by name.
  std::vector<HandoffDestinationDto> destinations;
  std::vector<HandoffFileFailureDto> failures;
  // Sent back as `after_sequence` to get the following page; empty when there is none.
  std::optional<json::Decimal> next_failure_sequence;
  json::Decimal verified_groups;
  json::Decimal total_groups;
  bool verified_job = false;
  json::Decimal durability_unconfirmed;
  // Written from only what could be read of a damaged original, as its previews show it.
  json::Decimal partly_read;
  std::vector<std::string> partly_read_files;  // The first hundred, by name.
  json::Decimal changed_after_publish;
  std::vector<json::Decimal> changed_output_sequences;
  bool offer_package = false;
};
JSON_RECORD(HandoffJobReportDto, job_uid, written, skipped_existing_sidecar,
            blocked_name_taken_at_publish, jpeg_only_limitation, non_raw_limitation,
            raw_metadata_limitation, failed, total_outputs, skipped_outputs, pending_outputs,
            blocked_photos, changed_since_import, changed_since_import_files, destinations,
            failures, next_failure_sequence, verified_groups, total_groups, verified_job,
            durability_unconfirmed, partly_read, partly_read_files, changed_after_publish,
            changed_output_sequences, offer_package);

// The lists taken by value are moved into the answer, while what comes from `report` is copied.
HandoffJobReportDto report_dto(const JobReport& report, std::vector<DestinationLabel> folders,
                               FailurePage page, std::vector<std::string> changed_files) {
  const auto& changed = report.changed_output_sequences;
  // Designated initializers have to follow the order in which the struct declares its fields. A
  // field left out here compiles and goes out with its default value.
  return {.job_uid = report.job_uid,
          .written = report.written,
          .skipped_existing_sidecar = report.skipped_existing_sidecar,
          .blocked_name_taken_at_publish = report.blocked_name_taken_at_publish,
          .jpeg_only_limitation = report.jpeg_only_limitation,
          .non_raw_limitation = report.non_raw_limitation,
          .raw_metadata_limitation = report.raw_metadata_limitation,
          .failed = report.failed,
          .total_outputs = report.total_outputs,
          .skipped_outputs = report.skipped_outputs,
          .pending_outputs = report.pending_outputs,
          .blocked_photos = report.blocked_photos,
          .changed_since_import = report.changed_since_import,
          .changed_since_import_files = std::move(changed_files),
          .destinations = std::move(folders),
          .failures = std::move(page.failures),
          .next_failure_sequence = page.next,
          .verified_groups = report.verified_groups,
          .total_groups = report.total_groups,
          .verified_job = report.verified_job,
          .durability_unconfirmed = report.durability_unconfirmed,
          .partly_read = report.partly_read,
          .partly_read_files = report.partly_read_names,
          .changed_after_publish = report.changed_after_publish,
          .changed_output_sequences = std::vector<json::Decimal>(changed.begin(), changed.end()),
          .offer_package = report.offer_package};
}

// The photos that were left out because their originals are no longer the files imported.
JobResult<std::vector<std::string>> changed_files_of(sqlite::Connection& db,
                                                     const JobManifest& manifest) {
  // Caps the names, not the photos looked at. If 30 of the first 130 changed photos have no row in
  // `images`, those 130 give 100 names, and the 131st ends the loop.
  constexpr std::size_t most = 100;
  std::vector<std::string> names;
  for (const WriterGroup& group : manifest.groups) {
    const auto* block = std::get_if<BlockReason>(&group.disposition);
    // Groups that are not blocked, or are blocked for another reason, are passed over before the
    // cap is tested, so they use up none of it.
    if (block == nullptr || block->kind != BlockKind::changed_since_import) continue;
    if (names.size() == most) break;
    const auto name =
        TRY(db.optional<std::string>("SELECT filename FROM images WHERE id = ?1", group.photo_id)
                .map_error(job_fail(writer_failed)));
    // A photo that is no longer in the catalog is left out without an error, so the list can be
    // shorter than the number of changed photos even below the cap. A query that fails ends the
    // report.
    if (name) names.push_back(*name);
  }
  return names;
}

// From the ledger alone, so they can be listed while their drives are away.
JobResult<std::vector<DestinationLabel>> folders_of(sqlite::Connection& db,
                                                    const ledger::JobRecord& job) {
  struct Row {
    Token token;
    std::string identity;
  };
  std::vector<Row> rows = TRY(db.all<Row>(R"(
      SELECT DISTINCT destination_token_ref, destination_identity
      FROM handoff_outputs WHERE job_uid=?1)",
                                          job.uid)
                                  .map_error(job_fail(writer_failed)));
  // Starts with the folder in the job's own record, so it is listed even when no output row names
  // it. An output's identity then replaces the one held for the same token: a record of A with x,
  // and rows of A with y and B with z, give A with y and B with z.
  std::map<Token, std::string> identities{{job.destination_token_ref, job.destination_identity}};
  for (Row& row : rows) identities[row.token] = std::move(row.identity);

  // One label for each token, in the order of the tokens, since the map is sorted. A single
  // identity that gives no label fails the whole report.
  std::vector<DestinationLabel> folders;
  for (const auto& [token, identity] : identities) {
    folders.push_back(
        TRY(stored_destination_label(token, identity).map_error(job_fail(destination_refused))));
  }
  return folders;
}

JobResult<HandoffJobReportDto> handoff_report(CatalogState& catalog,
                                              const HandoffReportRequest& request) {
  // It reads the stored manifest and the ledger, so on a reader of its own, in one read.
  catalog::CatalogConnection reader = TRY(own_reader(catalog));
  // A run may be writing the ledger on its own connection meanwhile. Within one transaction the
  // counts, folders and failures all come from the same state. Declared after `reader`, it is also
  // destroyed before it.
  const sqlite::Transaction reading =
      TRY(reader.begin_deferred().map_error(job_fail(writer_failed)));
  const StoredJob job = TRY(load_job(reader, request.job_uid));
  const JobReport report = TRY(report_job(reader, job.manifest).map_error(job_fail(writer_failed)));
  // Without a cursor the page begins after -1, so an output numbered 0 is not passed over; "41"
  // asks for those after 41. Text that does not parse fails the command instead of falling back to
  // the first page.
  const std::int64_t cursor =
      request.after_sequence ? TRY(parse_sequence(*request.after_sequence)) : -1;
  auto folders = TRY(folders_of(reader, job.record));
  auto page = TRY(failure_page(reader, request.job_uid, cursor).map_error(job_fail(writer_failed)));
  auto changed = TRY(changed_files_of(reader, job.manifest));
  return report_dto(report, std::move(folders), std::move(page), std::move(changed));
}

// The page names a folder by token only, and the token is looked up among what is stored for this
// job. The writer is let go on return, so a slow drive or desktop does not hold up the catalog.
JobResult<std::string> identity_to_reveal(CatalogState& catalog,
                                          const HandoffRevealRequest& request) {
  const auto writer = TRY(library::Writer::lock(catalog));
  const ledger::JobRecord job = TRY(job_record(*writer, request.job_uid));
  return stored_identity(*writer, job, request.destination_token)
      .map_error(job_fail(destination_refused));
}

JobResult<void> handoff_reveal(App& app, CatalogState& catalog,
                               const HandoffRevealRequest& request) {
  const std::string identity = TRY(identity_to_reveal(catalog, request));
  // A stored path that fails its check is reported as `destination_refused`, and a desktop that
  // cannot show the folder as `writer_failed`.
  const Path folder = TRY(verified_stored_path(identity).map_error(job_fail(destination_refused)));
  return app.platform().desktop->reveal(folder).map_error(job_fail(writer_failed));
}

}  // namespace

// The handlers have internal linkage, so this table is how the rest of the program reaches them.
void add_report_commands(bridge::CommandTable& table) {
  COMMAND(table, async, handoff_report, "request");
  COMMAND(table, async, handoff_reveal, "request");
}

}  // namespace vorlen::handoff
