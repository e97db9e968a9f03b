#include "handoff/writer/runner.h"

#include <limits>
#include <set>

#include "handoff/writer/publisher.h"
#include "handoff/writer/render_ahead.h"
#include "handoff/writer/start.h"

namespace vorlen::handoff {
namespace {

using ledger::JobState;
using ledger::OutputCode;
using ledger::OutputRecord;
using ledger::OutputState;

// Makes its holder the only publisher of a job, unless another is.
class ActiveJob {
 public:
  explicit ActiveJob(std::string uid)
      : uid_(std::move(uid)), held_(active().lock()->insert(uid_).second) {}
  ActiveJob(const ActiveJob&) = delete;
  ActiveJob& operator=(const ActiveJob&) = delete;
  ~ActiveJob() {
    if (held_) active().lock()->erase(uid_);
  }

  explicit operator bool() const { return held_; }

 private:
  static Guarded<std::set<std::string>>& active() {
    static Guarded<std::set<std::string>> uids;
    return uids;
  }

  std::string uid_;
  bool held_;
};

WriterResult<OutputRecord> row_of(const ledger::OutputLedger& outputs, std::int64_t seq) {
  return outputs.row(seq).map_error([](const LedgerError& error) {
    const bool is_missing = error.kind == LedgerError::Kind::not_found;
    return is_missing ? WriterError(WriterFault::invalid_manifest) : WriterError(error);
  });
}

bool is_in_flight(OutputState state) {
  return state >= OutputState::reading && state <= OutputState::publishing;
}

bool can_retry(OutputState state) {
  return state == OutputState::failed || state == OutputState::blocked;
}

// Why none of a photo's outputs can be made, if that is what the error means.
std::optional<OutputCode> blocking_code(const WriterError& error) {
  if (error.is(WriterFault::source_changed)) return OutputCode::source_changed;
  const auto* source = error.as<files::SourceGuardError>();
  // Until the folder is relinked, no output of the photo can be read.
  if (source != nullptr && source->kind == files::SourceGuardError::Kind::link) {
    return OutputCode::source_link;
  }
  if (source != nullptr && source->kind == files::SourceGuardError::Kind::open &&
      source->io == IoErrorKind::not_found) {
    return OutputCode::source_missing;
  }
  return std::nullopt;
}

// A counter that stops at its largest value rather than start again from nothing.
void add_capped(std::uint64_t& total, std::uint64_t bytes) {
  total += std::min(bytes, std::numeric_limits<std::uint64_t>::max() - total);
}

OutputCode failure_code(const WriterError& error) {
  using Kind = RenditionError::Kind;
  const auto* rendition = error.as<RenditionError>();
  if (rendition == nullptr) return OutputCode::source_or_encode_failed;
  switch (rendition->kind) {
    case Kind::metadata: return OutputCode::rendition_metadata_failed;
    case Kind::color: return OutputCode::rendition_color_failed;
    case Kind::cmyk_profile: return OutputCode::rendition_cmyk_unsupported;
    case Kind::raw_metadata_limited: return OutputCode::rendition_raw_metadata_limited;
    case Kind::size: return OutputCode::rendition_size_failed;
    case Kind::preview_too_small: return OutputCode::rendition_preview_too_small;
    default: return OutputCode::rendition_decode_failed;
  }
}

// How much is written before the outputs under way are renamed and recorded together. Each costs
// one sync of its own; the intents, the folder and the publications one sync each for them all.
constexpr std::size_t max_outputs_in_flight = 16;
constexpr std::uint64_t max_bytes_in_flight = 128 * 1024 * 1024;

class Run {
 public:
  Run(const std::shared_ptr<const ledger::LedgerLink>& ledger, const Destinations& destinations,
      const files::LibraryRoots& roots, const JobManifest& manifest, const std::string& now,
      const RunControl& control)
      : ledger_(*ledger),
        roots_(roots),
        manifest_(manifest),
        now_(now),
        control_(control),
        outputs_(ledger, manifest.uid, now),
        publisher_(outputs_, destinations) {}

  // A paused or failed job runs again from here on, so that no one who asks takes the state of the
  // run before for this one's outcome.
  WriterResult<void> begin();
  // Settles what earlier runs left behind, and answers the renditions that are still to be made.
  WriterResult<std::vector<const WriterOutput*>> recover();
  WriterResult<JobReport> write_all(RenderAhead& renditions);

 private:
  enum class Then { next_output, next_photo, end_run };

  // An output written and synced by this run, being read back.
  struct InFlight {
    const WriterOutput* output;
    std::uint64_t bytes;
    Publisher::Staged staged;
  };
  struct Batch {
    std::vector<InFlight> outputs;
    std::vector<InFlight*> next;   // Those that go on to the next step.
    std::set<std::int64_t> ended;  // The photos that an output of theirs has ended for this run.
    Then then = Then::next_output;
  };

  WriterResult<void> settle(const OutputRecord& row);
  WriterResult<Then> write_photo(const WriterGroup& group, RenderAhead& renditions);
  WriterResult<Then> write(const WriterOutput& output, const WriterGroup& group,
                           RenderAhead& renditions);
  WriterResult<Then> data_failed(const WriterOutput& output, const WriterGroup& group,
                                 const WriterError& error);
  WriterResult<Then> publishing_failed(const WriterOutput& output, const PublishError& error);
  WriterResult<Then> heed(Request request, Then otherwise);
  WriterResult<Then> pause(WriterStage why);
  bool is_full() const {
    return in_flight_.size() >= max_outputs_in_flight || in_flight_bytes_ >= max_bytes_in_flight;
  }
  // Renames and records the outputs under way, each failure as that output's alone.
  WriterResult<Then> publish_in_flight();
  // Those read back as written go on to be renamed, and those renamed to be recorded.
  WriterResult<void> check_readbacks(Batch& batch);
  WriterResult<void> rename_all(Batch& batch);
  WriterResult<void> record_all(Batch& batch);
  // Ends the output's photo for this run.
  WriterResult<void> failed(Batch& batch, const InFlight& output, const PublishError& error);
  // An output after one that ended its photo is planned again, as if it had not been reached.
  WriterResult<bool> goes_on(Batch& batch, const InFlight& output);

  // Why the run pauses at an output that could not be read or published, where its source's root
  // is the cause: a drive that is gone, or one that does not answer.
  std::optional<WriterStage> source_pause(const WriterOutput& output) const {
    const auto& source = output.source ? output.source : output.source_xmp;
    if (!source) return std::nullopt;
    switch (source->reach(roots_)) {
      case SourceReach::reachable: return std::nullopt;
      case SourceReach::gone: return WriterStage::paused_offline;
      case SourceReach::not_answering: return WriterStage::paused_not_answering;
    }
    return std::nullopt;
  }
  void report(WriterStage stage) {
    progress_.stage = stage;
    control_.progress(progress_);
  }

  LedgerResult<ledger::JobRecord> job() const {
    return ledger_.with([&](sqlite::Connection& db) { return ledger::get_job(db, manifest_.uid); });
  }
  LedgerResult<void> set_state(JobState state, std::optional<std::string_view> code = {}) const {
    return ledger_.with([&](sqlite::Connection& db) {
      return ledger::set_job_state(db, manifest_.uid, state, now_, code);
    });
  }
  WriterResult<JobReport> report_job() const {
    return ledger_.with([&](sqlite::Connection& db) { return handoff::report_job(db, manifest_); });
  }

  const ledger::LedgerLink& ledger_;
  const files::LibraryRoots& roots_;
  const JobManifest& manifest_;
  const std::string& now_;
  const RunControl& control_;
  ledger::OutputLedger outputs_;
  Publisher publisher_;
  WriterProgress progress_;
  std::vector<InFlight> in_flight_;
  std::uint64_t in_flight_bytes_ = 0;
  bool paused_ = false;
};

WriterResult<std::vector<const WriterOutput*>> Run::recover() {
  std::vector<const WriterOutput*> renditions;
  for (const WriterGroup& group : manifest_.groups) {
    for (const WriterOutput& output : group.outputs) {
      TRY(settle(TRY(row_of(outputs_, output.seq))));
      if (output.plan.kind == OutputKind::rendition &&
          TRY(row_of(outputs_, output.seq)).state == OutputState::planned) {
        renditions.push_back(&output);
      }
    }
  }
  return renditions;
}

WriterResult<void> Run::settle(const OutputRecord& row) {
  if (row.state == OutputState::published) {
    TRY(publisher_.audit_published_output(row));
  } else if (is_in_flight(row.state) || row.temp_name) {
    const PublishResult<void> recovered = publisher_.recover_output(row);
    if (!recovered && !is_collision(recovered.error())) return fail(recovered.error());
  }
  return {};
}

WriterResult<void> Run::begin() {
  const JobState state = TRY(job()).state;
  if (state == JobState::paused || state == JobState::failed) TRY(set_state(JobState::running));
  return {};
}

WriterResult<JobReport> Run::write_all(RenderAhead& renditions) {
  if (TRY(job()).state != JobState::running) return fail(WriterFault::invalid_manifest);
  for (const WriterGroup& group : manifest_.groups) {
    Then then = TRY(write_photo(group, renditions));
    // What is under way when the run ends is finished first: it has been read back already.
    if ((then == Then::end_run || is_full()) && TRY(publish_in_flight()) == Then::end_run) {
      then = Then::end_run;
    }
    if (then == Then::end_run) return report_job();
    ++progress_.logical_photos;
    control_.progress(progress_);
  }
  if (TRY(publish_in_flight()) == Then::end_run) return report_job();
  JobReport report = TRY(report_job());
  if (report.failed + report.blocked_name_taken_at_publish + report.blocked_photos > 0) {
    TRY(set_state(JobState::failed, "partial"));
  } else {
    TRY(set_state(JobState::completed));
  }
  return report;
}

WriterResult<Run::Then> Run::write_photo(const WriterGroup& group, RenderAhead& renditions) {
  for (const WriterOutput& output : group.outputs) {
    Then then = TRY(heed(control_.request(), Then::next_output));
    if (then == Then::next_output) then = TRY(write(output, group, renditions));
    if (then != Then::next_output) return then;
  }
  return Then::next_photo;
}

WriterResult<Run::Then> Run::write(const WriterOutput& output, const WriterGroup& group,
                                   RenderAhead& renditions) {
  const OutputRecord row = TRY(row_of(outputs_, output.seq));
  if (row.state != OutputState::planned) return Then::next_output;
  WriterResult<OutputData> data = output.plan.kind == OutputKind::rendition
                                      ? renditions.take(output.seq)
                                      : OutputData::of(output, roots_);
  if (!data) return data_failed(output, group, data.error());
  add_capped(progress_.bytes_read, data->size());
  report(WriterStage::publishing);

  PublishResult<Publisher::Staged> staged =
      publisher_.stage(row, *data, [this] { return control_.request() != Request::go_on; });
  if (!staged) return publishing_failed(output, staged.error());
  add_capped(in_flight_bytes_, data->size());
  in_flight_.push_back({&output, data->size(), std::move(*staged)});
  return Then::next_output;
}

WriterResult<Run::Then> Run::publish_in_flight() {
  Batch batch{.outputs = std::exchange(in_flight_, {})};
  in_flight_bytes_ = 0;
  TRY(check_readbacks(batch));
  if (batch.next.empty()) return batch.then;
  std::vector<const Publisher::Staged*> verified;
  for (const InFlight* output : batch.next) verified.push_back(&output->staged);
  TRY(publisher_.record_intents(verified));
  TRY(rename_all(batch));
  TRY(record_all(batch));
  return batch.then;
}

WriterResult<void> Run::check_readbacks(Batch& batch) {
  for (InFlight& output : batch.outputs) {
    if (!TRY(goes_on(batch, output))) continue;
    const PublishResult<void> read = publisher_.check_readback(output.staged);
    if (read) batch.next.push_back(&output);
    if (!read) TRY(failed(batch, output, read.error()));
  }
  return {};
}

WriterResult<void> Run::rename_all(Batch& batch) {
  std::vector<InFlight*> renamed;
  for (auto next = batch.next.begin(); next != batch.next.end(); ++next) {
    InFlight* output = *next;
    if (output == nullptr || !TRY(goes_on(batch, *output))) continue;
    const PublishResult<bool> moved = publisher_.rename(output->staged);
    if (moved && *moved) {
      renamed.push_back(output);
    } else if (!moved) {
      TRY(failed(batch, *output, moved.error()));
    } else {
      // The collision rule looks at the whole photo, so none of it may be under way.
      batch.ended.insert(output->staged.group_seq);
      for (auto later = next + 1; later != batch.next.end(); ++later) {
        if (*later != nullptr && !TRY(goes_on(batch, **later))) *later = nullptr;
      }
      TRY(failed(batch, *output, publisher_.give_way(output->staged).error()));
    }
  }
  batch.next = std::move(renamed);
  return {};
}

WriterResult<void> Run::record_all(Batch& batch) {
  std::vector<const Publisher::Staged*> renamed;
  for (const InFlight* output : batch.next) renamed.push_back(&output->staged);
  const std::vector<PublishResult<void>> recorded = publisher_.record_finals(renamed);
  for (std::size_t i = 0; i < batch.next.size(); ++i) {
    if (!recorded[i]) {
      TRY(failed(batch, *batch.next[i], recorded[i].error()));
      continue;
    }
    ++progress_.physical_outputs;
    add_capped(progress_.bytes_published, batch.next[i]->bytes);
    report(WriterStage::reporting);
  }
  return {};
}

WriterResult<void> Run::failed(Batch& batch, const InFlight& output, const PublishError& error) {
  batch.ended.insert(output.staged.group_seq);
  if (TRY(publishing_failed(*output.output, error)) == Then::end_run) batch.then = Then::end_run;
  return {};
}

WriterResult<bool> Run::goes_on(Batch& batch, const InFlight& output) {
  if (!batch.ended.contains(output.staged.group_seq)) return true;
  const PublishResult<void> withdrawn = publisher_.withdraw(output.staged);
  if (!withdrawn) TRY(failed(batch, output, withdrawn.error()));
  return false;
}

WriterResult<Run::Then> Run::data_failed(const WriterOutput& output, const WriterGroup& group,
                                         const WriterError& error) {
  if (const auto why = source_pause(output)) return pause(*why);
  const std::optional<OutputCode> blocking = blocking_code(error);
  if (!blocking) {
    TRY(outputs_.set_output_state(output.seq, OutputState::failed, failure_code(error)));
    report(WriterStage::failed);
    return Then::next_photo;
  }
  for (const WriterOutput& sibling : group.outputs) {
    if (TRY(row_of(outputs_, sibling.seq)).state != OutputState::planned) continue;
    TRY(outputs_.set_output_state(sibling.seq, OutputState::blocked, blocking));
  }
  report(WriterStage::blocked_source_changed);
  return Then::next_photo;
}

WriterResult<Run::Then> Run::publishing_failed(const WriterOutput& output,
                                               const PublishError& error) {
  if (is_collision(error)) return Then::next_photo;
  const Request request = control_.request();
  if (request == Request::stop) return Then::end_run;

  const OutputRecord row = TRY(row_of(outputs_, output.seq));
  const PublishResult<OutputFolder> folder = publisher_.folder_of(row);
  const auto* refusal = folder ? nullptr : folder.error().as<DestinationError>();
  if (refusal != nullptr && refusal->is_offline()) return pause(WriterStage::paused_offline);
  if (const auto why = source_pause(output)) return pause(*why);

  if (row.state == OutputState::planned || is_in_flight(row.state)) {
    TRY(outputs_.set_output_state(row.seq, OutputState::failed, OutputCode::publish_failed));
  }
  // A cancelled job has no next run to clear up after it.
  if (request == Request::cancel) (void)publisher_.discard_temp(row);
  return heed(request, Then::next_photo);
}

WriterResult<Run::Then> Run::heed(Request request, Then otherwise) {
  if (request == Request::go_on) return otherwise;
  if (request == Request::cancel && TRY(job()).state != JobState::cancelled) {
    TRY(set_state(JobState::cancelled));
  }
  return Then::end_run;
}

// The outputs under way may find the same drive gone once more, which is still one attempt.
WriterResult<Run::Then> Run::pause(WriterStage why) {
  if (paused_) return Then::end_run;
  TRY(ledger_.with([&](sqlite::Connection& db) {
    return ledger::record_offline_attempt(db, manifest_.uid, now_);
  }));
  paused_ = true;
  report(why);
  return Then::end_run;
}

}  // namespace

WriterResult<JobReport> run_job(const std::shared_ptr<const ledger::LedgerLink>& ledger,
                                const Destinations& destinations, const files::LibraryRoots& roots,
                                const JobManifest& manifest, const std::string& now,
                                const RunControl& control) {
  const ActiveJob active(manifest.uid);
  if (!active) return fail(WriterFault::active_publisher);
  TRY(ledger->with([&](sqlite::Connection& db) { return job_of(db, manifest); }));
  Run run(ledger, destinations, roots, manifest, now, control);
  TRY(run.begin());
  RenderAhead renditions(TRY(run.recover()), roots);
  TRY(renditions.start());
  return run.write_all(renditions);
}

WriterResult<JobReport> run_job(sqlite::Connection& db, const Destinations& destinations,
                                const files::LibraryRoots& roots, const JobManifest& manifest,
                                const std::string& now, const RunControl& control) {
  return run_job(std::make_shared<const ledger::LedgerLink>(db), destinations, roots, manifest, now,
                 control);
}

WriterResult<void> retry_output(sqlite::Connection& db, const Destinations& destinations,
                                const JobManifest& manifest, std::int64_t seq,
                                const std::string& now) {
  return retry_output(std::make_shared<const ledger::LedgerLink>(db), destinations, manifest, seq,
                      now);
}

WriterResult<void> retry_output(const std::shared_ptr<const ledger::LedgerLink>& ledger,
                                const Destinations& destinations, const JobManifest& manifest,
                                std::int64_t seq, const std::string& now) {
  const ActiveJob active(manifest.uid);
  if (!active) return fail(WriterFault::active_publisher);
  TRY(ledger->with([&](sqlite::Connection& db) { return job_of(db, manifest); }));
  const ledger::OutputLedger outputs(ledger, manifest.uid, now);
  Publisher publisher(outputs, destinations);
  const OutputRecord chosen = TRY(row_of(outputs, seq));
  if (!can_retry(chosen.state) || chosen.group_seq >= std::ssize(manifest.groups)) {
    return fail(WriterFault::invalid_manifest);
  }

  // The whole group is checked before any of it changes.
  std::vector<OutputRecord> rows;
  for (const WriterOutput& output :
       manifest.groups[static_cast<std::size_t>(chosen.group_seq)].outputs) {
    OutputRecord row = TRY(row_of(outputs, output.seq));
    if (!can_retry(row.state)) continue;
    if (row.state == OutputState::blocked && row.temp_name)
      return fail(WriterFault::invalid_manifest);
    TRY(destinations.verify(row.destination_token_ref, manifest.uid));
    rows.push_back(std::move(row));
  }
  for (const OutputRecord& row : rows) {
    if (row.state == OutputState::blocked) TRY(outputs.plan_again(row.seq));
    if (row.state == OutputState::failed) TRY(publisher.recover_output(row));
  }
  return {};
}

}  // namespace vorlen::handoff
