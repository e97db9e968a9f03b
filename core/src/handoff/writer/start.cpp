#include "handoff/writer/start.h"

#include "handoff/ledger/presets.h"
#include "handoff/plan/snapshot.h"

namespace vorlen::handoff {
namespace {

using sqlite::Connection;

// No transaction is long, and a crash loses at most this many rows.
constexpr std::size_t page_size = 1024;

bool accepts(WriterTarget target, DestinationKind kind) {
  if (target == WriterTarget::lightroom_xmp) return kind == DestinationKind::beside_originals;
  return kind == DestinationKind::package ||
         (kind == DestinationKind::shoot_selects && target == WriterTarget::selects);
}

WriterResult<void> check_preset(Connection& db, const PresetRef& preset) {
  if (TRY(ledger::get_preset_version(db, preset.uid, preset.recipe.version)).recipe !=
      preset.recipe) {
    return fail(WriterFault::manifest_changed);
  }
  if (preset.saved_crop && !preset.saved_crop->valid()) return fail(WriterFault::invalid_manifest);
  return {};
}

WriterResult<void> check_outputs(Connection& db, const Destinations& destinations,
                                 const JobManifest& manifest) {
  for (const WriterGroup& group : manifest.groups) {
    for (const WriterOutput& output : group.outputs) {
      if (output.preset) TRY(check_preset(db, *output.preset));
      if (!accepts(manifest.target, TRY(destinations.kind(output.destination_token)))) {
        return fail(WriterFault::invalid_manifest);
      }
    }
  }
  return {};
}

std::vector<ledger::NewOutput> new_rows(const JobManifest& manifest) {
  constexpr std::array components = {"copy", "copy_embedded_xmp", "xmp", "copy_source_xmp",
                                     "rendition"};
  std::vector<ledger::NewOutput> rows;
  for (std::int64_t group_seq = 0; const WriterGroup& group : manifest.groups) {
    for (const WriterOutput& output : group.outputs) {
      rows.push_back({.seq = output.seq,
                      .photo_id = group.photo_id,
                      .group_seq = group_seq,
                      .component = components.at(std::to_underlying(output.plan.kind)),
                      .destination_token_ref = output.destination_token,
                      .final_name = output.plan.name});
      if (output.preset) {
        rows.back().preset_uid = output.preset->uid;
        rows.back().preset_version = output.preset->recipe.version;
      }
    }
    ++group_seq;
  }
  return rows;
}

// `job` is known to be the manifest's. Hashing a plan of thousands of photos again to tell would be
// the dearest part of a start under the writer.
WriterResult<void> complete_job(Connection& db, Destinations& destinations,
                                const JobManifest& manifest, const ledger::JobRecord& job) {
  const std::vector<ledger::NewOutput> rows = new_rows(manifest);
  const auto stored =
      TRY(db.one<std::int64_t>("SELECT count(*) FROM handoff_outputs WHERE job_uid = ?1", job.uid));
  if (job.state != ledger::JobState::planned || stored != job.manifest_cursor ||
      stored > std::ssize(rows)) {
    return fail(WriterFault::manifest_changed);
  }
  for (auto cursor = static_cast<std::size_t>(stored); cursor < rows.size(); cursor += page_size) {
    const auto page = std::span(rows).subspan(cursor, std::min(page_size, rows.size() - cursor));
    TRY(ledger::append_outputs(db, destinations, job.uid, static_cast<std::int64_t>(cursor), page,
                               manifest.started_at));
  }
  const Tokens tokens = manifest.destination_tokens();
  for (const Token& token : tokens) TRY(destinations.kind(token));
  destinations.bind_job(tokens, job.uid);
  TRY(ledger::set_job_state(db, job.uid, ledger::JobState::running, manifest.started_at));
  return {};
}

}  // namespace

WriterResult<void> start_job(Connection& db, Destinations& destinations,
                             const JobManifest& manifest, std::string_view plan_hash) {
  if (TRY(manifest.hash()) != plan_hash) return fail(WriterFault::manifest_changed);
  if (TRY(catalog_revision(db)) != manifest.catalog_revision)
    return fail(WriterFault::source_changed);
  if (std::ranges::all_of(manifest.groups,
                          [](const auto& group) { return group.outputs.empty(); })) {
    return fail(WriterFault::invalid_manifest);
  }
  TRY(destinations.check_start(manifest.destination_tokens()));
  TRY(check_outputs(db, destinations, manifest));
  TRY(ledger::create_job(db, destinations,
                         {.uid = manifest.uid,
                          .target = std::string(ledger_word(manifest.target)),
                          .plan_hash = std::string(plan_hash),
                          .catalog_revision = manifest.catalog_revision,
                          .destination_token_ref = manifest.primary_destination_token,
                          .started_at = manifest.started_at}));
  // Made just now from the hash that the manifest was checked against.
  return complete_job(db, destinations, manifest, TRY(ledger::get_job(db, manifest.uid)));
}

WriterResult<void> complete_manifest(Connection& db, Destinations& destinations,
                                     const JobManifest& manifest) {
  return complete_job(db, destinations, manifest, TRY(job_of(db, manifest)));
}

WriterResult<ledger::JobRecord> job_of(Connection& db, const JobManifest& manifest) {
  ledger::JobRecord job = TRY(ledger::get_job(db, manifest.uid));
  if (TRY(manifest.hash()) != job.plan_hash) return fail(WriterFault::manifest_changed);
  return job;
}

}  // namespace vorlen::handoff
