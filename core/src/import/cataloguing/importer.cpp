#include "import/cataloguing/importer.h"

#include <algorithm>
#include <atomic>

#include "base/guarded.h"
#include "base/parallel.h"
#include "files/drive.h"
#include "import/cataloguing/card_proof.h"
#include "import/relative_path.h"
#include "import/sources/capture_scan.h"
#include "import/stored_paths.h"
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

// Files read or looked at in one call to their drive, which they share as they share a folder: the
// cost of the call is spread over them, while the calls of a batch still keep `max_readers` busy.
constexpr std::size_t most_files_per_call = 16;

struct Run {
  std::size_t first;
  std::size_t end;
};

// The candidates whose index is `wanted`, in runs of neighbours of one folder.
std::vector<Run> runs_of(std::span<const Candidate> candidates,
                         const std::function<bool(std::size_t)>& wanted) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) count += wanted(i) ? 1 : 0;
  const std::size_t per_call =
      std::clamp<std::size_t>((count + max_readers - 1) / max_readers, 1, most_files_per_call);
  std::vector<Run> runs;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!wanted(i)) continue;
    const bool joins = !runs.empty() && runs.back().end == i && i - runs.back().first < per_call &&
                       folder_of(candidates[i].rel) == folder_of(candidates[runs.back().first].rel);
    if (joins) {
      ++runs.back().end;
    } else {
      runs.push_back({i, i + 1});
    }
  }
  return runs;
}

// What a call has found so far, which its caller takes when it stops waiting.
template <class Found>
struct RunFindings {
  std::vector<std::optional<Found>> found;
  bool taken = false;
};

// `read(folder, i)` for each wanted candidate, on the drive of its folder, judged by its whole
// path, up to half the drive's places at once. Each call goes on for as long as the drive gives it
// something within `Importer::read_patience`; the files that a call had not read by then, or by
// the time `cancel` is raised, are left without an answer, and `silent` tells the first. A call
// given up on ends by itself, owning what it uses through `read`, and what it finds after is
// dropped. Without a folder of its own to hand over, it reads on these threads.
template <class Found, class Read>
std::vector<std::optional<Found>> on_their_drives(const std::shared_ptr<const files::Dir>& folder,
                                                  const files::Dir& borrowed,
                                                  std::string_view import_folder,
                                                  std::span<const Candidate> candidates,
                                                  const std::function<bool(std::size_t)>& wanted,
                                                  const CancellationToken& cancel,
                                                  std::atomic<bool>& silent, const Read& read) {
  std::vector<std::optional<Found>> answers(candidates.size());
  const std::vector<Run> runs = runs_of(candidates, wanted);
  // Half of a drive's places are left to the rest, such as the thumbs asked meanwhile, since on a
  // slow share a call of many files holds its place for long.
  parallel_for(runs.size(), std::min(max_readers, files::Drive::places / 2), [&](std::size_t r) {
    if (silent || cancel.is_cancelled()) return;
    const Run run = runs[r];
    if (!folder) {
      for (std::size_t i = run.first; i < run.end; ++i) answers[i] = read(borrowed, i);
      return;
    }
    const auto findings = std::make_shared<Guarded<RunFindings<Found>>>();
    findings->lock()->found.resize(run.end - run.first);
    const auto read_run = [folder, read, run, findings, cancel] {
      for (std::size_t i = run.first; i < run.end && !cancel.is_cancelled(); ++i) {
        Found found = read(*folder, i);
        const auto kept = findings->lock();
        if (kept->taken) return;
        kept->found[i - run.first].emplace(std::move(found));
      }
    };
    const std::string_view path =
        path_below(import_folder, beneath_root(candidates[run.first].rel)).value_or("");
    const files::Drive::Ended ended = files::drive_of(*folder, Path(std::string(folder_of(path))))
                                          ->run(Importer::read_patience, read_run, &cancel);
    if (ended == files::Drive::Ended::not_answering) silent = true;
    const auto kept = findings->lock();
    kept->taken = true;
    for (std::size_t k = 0; k < kept->found.size(); ++k) {
      answers[run.first + k] = std::move(kept->found[k]);
    }
  });
  return answers;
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
  if (IoResult<files::Dir> shared = folder.duplicate()) {
    shared_folder_ = std::make_shared<const files::Dir>(std::move(*shared));
  }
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
  const Slots slots = TRY(look_up(candidates, cancel));
  std::vector<Ready> ready = read_files(slots.new_files, cancel);
  // A drive that stopped answering is asked nothing more, and the files read before are
  // catalogued without the rules, as where a volume does not tell them.
  for (Ready& file : ready) {
    if (not_answering_) break;
    const std::string_view folder = folder_of(beneath_root(file.file.rel));
    bool answered = true;
    file.name_rules = volume_rules_.rules_for(prepared_.root, folder, file.device, read_patience,
                                              cancel, answered);
    not_answering_ = !answered && !cancel.is_cancelled();
  }
  if (!not_answering_)
    TRY(prove_for_card_decisions(env_, prepared_.root, ready, read_patience, cancel));

  const Batch batch = TRY(with_conn(
      env_, [&](sqlite::Connection& db) { return writer_.commit(db, ready, slots.existing); }));
  count(batch);
  if (batch.changed_catalog()) env_.catalog_changed();
  request_previews(batch.previews);
  return {};
}

// The files at the paths of rows are compared before the writer is taken, since a slow drive may
// take its time over each of them.
ImportResult<Slots> Importer::look_up(std::span<const Candidate> candidates,
                                      const CancellationToken& cancel) {
  const std::vector<std::optional<RowAtPath>> rows = TRY(with_conn(
      env_, [&](sqlite::Connection& db) { return rows_at(db, prepared_.root_id, candidates); }));
  // A row whose file was not looked at counts as there, and is left as it is.
  const auto batch =
      std::make_shared<const std::vector<Candidate>>(candidates.begin(), candidates.end());
  const auto at_paths = std::make_shared<const std::vector<std::optional<RowAtPath>>>(rows);
  std::atomic<bool> silent = not_answering_;
  const std::vector<std::optional<FileJudgement>> files = on_their_drives<FileJudgement>(
      shared_folder_, folder_, prepared_.subfolder, candidates,
      [&](std::size_t i) { return rows[i].has_value(); }, cancel, silent,
      [batch, at_paths, subfolder = prepared_.subfolder](const files::Dir& folder, std::size_t i) {
        return match_file(folder, subfolder, (*batch)[i], *(*at_paths)[i]);
      });
  not_answering_ = silent;
  std::vector<std::optional<JudgedRow>> judged(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] && files[i]) judged[i] = JudgedRow{rows[i]->id, files[i]->match, files[i]->edited};
  }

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

// The files that were not read, as those after a drive that does not answer, are left for a resume.
std::vector<Ready> Importer::read_files(const std::vector<Candidate>& candidates,
                                        const CancellationToken& cancel) {
  const auto batch = std::make_shared<const std::vector<Candidate>>(candidates);
  std::atomic<bool> silent = not_answering_;
  std::vector<std::optional<IoResult<Ready>>> attempts = on_their_drives<IoResult<Ready>>(
      shared_folder_, folder_, prepared_.subfolder, candidates, [](std::size_t) { return true; },
      cancel, silent,
      [batch, clock = clock_, subfolder = prepared_.subfolder](const files::Dir& folder,
                                                               std::size_t i) {
        return read_new(folder, clock, subfolder, (*batch)[i]);
      });
  not_answering_ = silent;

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
