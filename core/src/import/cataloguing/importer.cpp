#include "import/cataloguing/importer.h"

#include <algorithm>

#include "base/parallel.h"
#include "import/cataloguing/card_proof.h"
#include "import/relative_path.h"
#include "import/sources/capture_scan.h"
#include "preview/scheduler/initial_queue.h"

namespace vorlen::import {
namespace {

constexpr auto report_interval = std::chrono::milliseconds(100);
// Ahead of the previews that earlier sessions left undone.
constexpr std::uint8_t preview_priority = 1;

// The leading files that share a stem.
std::span<const Found> first_stem(std::span<const Found> files) {
  const auto is_other = [&](const Found& file) { return file.stem() != files.front().stem(); };
  return {files.begin(), std::ranges::find_if(files, is_other)};
}

}  // namespace

Importer::Importer(ImportEnv& env, const PreparedImport& prepared, const files::Dir& folder,
                   const CancellationToken& cancel, ProgressSink progress)
    : env_(env),
      prepared_(prepared),
      folder_(folder),
      cancel_(cancel),
      progress_(std::move(progress)),
      volume_rules_(env.volume_detector()),
      writer_(prepared) {
  if (const IoResult<files::Metadata> root = prepared_.root->metadata()) root_id_ = root->id;
}

ImportResult<bool> Importer::visit(const DirListing& listing, const ScanCounts& scan) {
  std::span<const Found> rest = listing.photos;
  while (!rest.empty() && !should_stop()) {
    const std::span<const Found> files = first_stem(rest);
    TRY(add_stem(listing, files, scan));
    rest = rest.subspan(files.size());
  }
  report_if_due(scan);
  return !should_stop();
}

ImportResult<void> Importer::add_stem(const DirListing& listing, std::span<const Found> files,
                                      const ScanCounts& scan) {
  if (pending_.size() + files.size() > batch_size) TRY(flush(scan));

  const std::string key =
      prepared_.plan.key_for_file(prepared_.subfolder, listing.folder, files.front().name);
  for (const Found& file : files) {
    const std::string path = join_path(listing.folder, file.name);
    pending_.push_back({prepared_.paths().stored_rel(path), key, file.format});
  }
  counts_.files_seen += files.size();

  return pending_.size() >= batch_size ? flush(scan) : ImportResult<void>();
}

ImportResult<void> Importer::flush(const ScanCounts& scan) {
  if (pending_.empty()) return {};
  TRY(write_batch(std::exchange(pending_, {}), cancel_));
  report_if_due(scan);
  return {};
}

ImportResult<void> Importer::catalogue(std::span<const Candidate> candidates,
                                       const ScanCounts& scan) {
  const CancellationToken never;
  while (!candidates.empty()) {
    const std::size_t taken = std::min(candidates.size(), batch_size);
    TRY(write_batch(candidates.first(taken), never));
    candidates = candidates.subspan(taken);
    report_if_due(scan);
  }
  return {};
}

ImportResult<void> Importer::write_batch(std::span<const Candidate> candidates,
                                         const CancellationToken& cancel) {
  const Slots slots = TRY(look_up(candidates));
  std::vector<Ready> ready = read_files(slots.new_files, cancel);
  for (Ready& file : ready) {
    const std::string_view folder = folder_of(beneath_root(file.file.rel));
    file.name_rules = volume_rules_.rules_for(*prepared_.root, folder, file.device);
  }
  TRY(prove_for_card_decisions(env_, *prepared_.root, ready));

  const Batch batch = TRY(with_conn(
      env_, [&](sqlite::Connection& db) { return writer_.commit(db, ready, slots.existing); }));
  count(batch);
  if (batch.changed_catalog()) env_.catalog_changed();
  request_previews(batch.previews);
  return {};
}

// The files at the paths of rows are compared before the writer is taken, since a slow drive may
// take its time over each of them.
ImportResult<Slots> Importer::look_up(std::span<const Candidate> candidates) {
  const std::vector<std::optional<RowAtPath>> rows = TRY(with_conn(
      env_, [&](sqlite::Connection& db) { return rows_at(db, prepared_.root_id, candidates); }));
  std::vector<std::optional<JudgedRow>> judged(rows.size());
  parallel_for(rows.size(), max_readers, [&](std::size_t i) {
    if (rows[i]) {
      FileJudgement file = match_file(folder_, prepared_.subfolder, candidates[i], *rows[i]);
      judged[i] = JudgedRow{rows[i]->id, file.match, std::move(file.edited)};
    }
  });

  Slots slots = TRY(with_conn(env_, [&](sqlite::Connection& db) {
    return look_up_slots(db, prepared_.root_id, candidates, judged);
  }));
  for (const ExistingPhoto& photo : slots.existing) {
    problems_.note(photo.rel, ProblemKind::already_imported);
  }
  counts_.restored += slots.restored;
  counts_.set_aside += slots.replaced;
  if (slots.restored + slots.replaced > 0) env_.catalog_changed();
  for (const std::string& uid : slots.taken_in) env_.original_taken_in(uid);
  return slots;
}

std::vector<Ready> Importer::read_files(const std::vector<Candidate>& candidates,
                                        const CancellationToken& cancel) {
  std::vector<std::optional<IoResult<Ready>>> attempts(candidates.size());
  parallel_for(candidates.size(), max_readers, [&](std::size_t i) {
    if (!cancel.is_cancelled())
      attempts[i] = read_new(folder_, clock_, prepared_.subfolder, candidates[i]);
  });

  std::vector<Ready> ready;
  std::vector<std::string> unreadable;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (!attempts[i]) continue;
    if (!*attempts[i]) {
      unreadable.push_back(candidates[i].rel);
    } else if (!ready.emplace_back(std::move(**attempts[i])).meta.has_size()) {
      ++counts_.cut_short;
      problems_.note(candidates[i].rel, ProblemKind::cut_short);
    }
  }
  if (!unreadable.empty()) note_unreadable(unreadable);
  return ready;
}

// The files of a drive that was pulled are not damaged, and a resume will read them.
void Importer::note_unreadable(const std::vector<std::string>& rels) {
  check_source();
  if (source_lost_) return;
  counts_.unreadable_files += rels.size();
  for (const std::string& rel : rels) problems_.note(rel, ProblemKind::unreadable);
}

void Importer::count(const Batch& batch) {
  counts_.imported += batch.imported;
  counts_.already_present += batch.already_present;
  counts_.key_collisions += batch.key_collisions;
  counts_.pairs += batch.pairs;
  counts_.pair_conflicts += batch.pair_conflicts;
  counts_.added_to_shoot += batch.added_to_shoot;
  counts_.metadata_incomplete += batch.metadata_incomplete;
}

void Importer::request_previews(const std::vector<PreviewWish>& wishes) {
  preview::InitialQueue* queue = env_.preview_queue();
  if (queue == nullptr || wishes.empty()) return;
  const std::optional<preview::QueuedLibrary> library = env_.preview_library();
  if (!library) return;
  bool some_deferred = previews_deferred_;
  for (const PreviewWish& wish : wishes) {
    if (previews_deferred_) {
      ++counts_.previews_deferred;
      continue;
    }
    env_.preview_queued(wish.uid);
    preview::InitialRequest request(
        wish.uid, wish.path, library->roots, prepared_.root_id,
        wish.is_raw ? preview::OriginalKind::raw : preview::OriginalKind::other, library->catalog);
    request.priority = preview_priority;
    const preview::SchedulerResult<void> submitted = queue->submit(std::move(request));
    ++(submitted ? counts_.previews_queued : counts_.previews_deferred);
    some_deferred = some_deferred || !submitted;
    // Only a full queue says that the photos after this one would be refused as well.
    previews_deferred_ =
        !submitted && submitted.error().kind == preview::SchedulerError::Kind::queue_full;
  }
  env_.previews_submitted(some_deferred);
}

void Importer::check_source() {
  source_lost_ = source_lost_ || env_.source_gone(*prepared_.root) || env_.source_gone(folder_) ||
                 !is_same_root();
}

bool Importer::is_same_root() const {
  if (!root_id_) return true;
  const IoResult<files::Metadata> root = prepared_.root->metadata();
  return root && root->id == *root_id_;
}

ImportCounts Importer::counts_with(const ScanCounts& scan) const {
  ImportCounts counts = counts_;
  counts.directories = scan.directories;
  counts.sidecars_skipped = scan.sidecars;
  counts.hidden_skipped = scan.hidden;
  counts.excluded_handoff_folders = scan.handoff_folders.count;
  counts.symlinks_skipped = scan.symlinks;
  counts.unsupported = scan.unsupported.count;
  counts.unreadable_directories = scan.unreadable_folders.count;
  counts.card_videos = scan.videos;
  counts.card_unsupported_stills = scan.unsupported_stills;
  counts.card_other_files = scan.other_files;
  counts.card_excluded = scan.excluded;
  return counts;
}

void Importer::enter(ImportPhase phase, const ScanCounts& scan) {
  phase_ = phase;
  report(scan);
}

void Importer::report_if_due(const ScanCounts& scan) {
  if (!last_report_ || env_.clock().now() - *last_report_ >= report_interval) report(scan);
}

void Importer::report(const ScanCounts& scan) {
  last_report_ = env_.clock().now();
  if (progress_) progress_({phase_, counts_with(scan), problems_.take_news()});
}

ImportSummary Importer::finish(ImportOutcome outcome, const ScanCounts& scan) {
  enter(ImportPhase::finished, scan);
  ImportSummary summary{.outcome = outcome,
                        .counts = counts_with(scan),
                        .report = problems_.take(),
                        .shoots = writer_.created_shoots(),
                        .unsupported_extensions = scan.unsupported_extensions,
                        .largest_folder = scan.largest_folder,
                        .unlisted_handoff_folders = scan.handoff_folders.unlisted()};
  if (prepared_.plan.is_single() && !summary.shoots.empty()) {
    summary.shoot_uid = summary.shoots.begin()->second;
  }
  return summary;
}

}  // namespace vorlen::import
