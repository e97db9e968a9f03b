#include "handoff/writer/runner.h"

#include <limits>
#include <map>
#include <set>

#include "base/log.h"
#include "handoff/writer/drive_limits.h"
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
  ActiveJob(ActiveJob&& other) noexcept
      : uid_(std::move(other.uid_)), held_(std::exchange(other.held_, false)) {}
  ActiveJob& operator=(ActiveJob&&) = delete;
  ~ActiveJob() {
    if (held_) active().lock()->erase(uid_);
  }

  explicit operator bool() const { return held_; }

  static bool is_held(std::string_view uid) { return active().lock()->contains(std::string(uid)); }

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

// The job's turn to publish, shared by a run and each of its calls to a drive, which keep it until
// they end. Once its last holder lets go, `after`, where a run that gave up set it, is handed the
// turn, still held, to settle what that run left.
struct Turn {
  explicit Turn(ActiveJob job) : job(std::move(job)) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (after) after(std::move(job));
  }

  ActiveJob job;
  // Set by the run alone, while it holds the turn, so that no holder lets go meanwhile.
  std::function<void(ActiveJob)> after;
};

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

files::SourceGuardError source_not_answering() {
  return {.kind = files::SourceGuardError::Kind::root_not_answering};
}

// Whether the error says only that a drive did not answer in time.
bool is_not_answering(const WriterError& error) {
  const auto* source = error.as<files::SourceGuardError>();
  if (source != nullptr && source->kind == files::SourceGuardError::Kind::root_not_answering) {
    return true;
  }
  const auto* publish = error.as<PublishError>();
  return publish != nullptr && publish->is(PublishFault::not_answering);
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

// What an output's original holds, which bounds what is read of it and written of it.
std::uint64_t planned_bytes(const WriterOutput& output) {
  return std::max(output.source ? output.source->stamp.bytes : 0,
                  output.source_xmp ? output.source_xmp->stamp.bytes : 0);
}

// Settles what an earlier run left of one output.
PublishResult<void> settle_on(Publisher& publisher, const OutputRecord& row) {
  if (row.state == OutputState::published) return publisher.audit_published_output(row);
  if (!is_in_flight(row.state) && !row.temp_name) return {};
  const PublishResult<void> recovered = publisher.recover_output(row);
  if (!recovered && !is_collision(recovered.error())) return recovered;
  return {};
}

// How much is written before the outputs under way are renamed and recorded together. Each costs
// one sync of its own; the intents, the folder and the publications one sync each for them all.
constexpr std::size_t max_outputs_in_flight = 16;
constexpr std::uint64_t max_bytes_in_flight = 128 * 1024 * 1024;
// What one call to a drive reads of an original, or writes at a destination.
constexpr std::uint64_t piece_bytes = 1024 * 1024;
// Pieces read and written in one call where the original is on the destination's drive.
constexpr std::size_t pieces_a_call = 8;

// What a run's calls to its drives use, and so what a call that outlives its limit keeps until it
// ends, beside the job's turn to publish.
struct Shared {
  Shared(const std::shared_ptr<const ledger::LedgerLink>& ledger, const Destinations& given,
         const files::LibraryRoots& roots, const JobManifest& manifest, const std::string& now)
      : ledger(ledger),
        destinations(given),
        roots(roots),
        outputs(ledger, manifest.uid, now),
        publisher(outputs, destinations) {}

  const std::shared_ptr<const ledger::LedgerLink> ledger;
  const Destinations destinations;
  const files::LibraryRoots roots;
  const ledger::OutputLedger outputs;
  Publisher publisher;
};

class Run {
 public:
  Run(std::shared_ptr<Turn> turn, std::shared_ptr<Shared> shared,
      const std::shared_ptr<const ledger::LedgerLink>& ledger, const JobManifest& manifest,
      const std::string& now, const RunControl& control)
      : turn_(std::move(turn)),
        shared_(std::move(shared)),
        ledger_(*ledger),
        manifest_(manifest),
        now_(now),
        control_(control) {}

  // A paused or failed job runs again from here on, so that no one who asks takes the state of the
  // run before for this one's outcome.
  WriterResult<void> begin();
  // Settles what earlier runs left behind, and answers the renditions that are still to be made.
  WriterResult<std::vector<const WriterOutput*>> recover();
  WriterResult<JobReport> write_all(RenderAhead& renditions);

  // Settles the outputs that an earlier run left publishing, and nothing else.
  WriterResult<void> settle_publishing();

  // Whether a drive did not answer, so that the run asks no drive anything more.
  bool gave_up() const { return given_up_; }
  // Once the last call that this run gave up on has ended, settles what the run left publishing,
  // as the next run's recovery would, and then calls `released`, unless that settling gives up
  // on a call too, when the same follows its own last call.
  void settle_once_free(std::function<void()> released);
  // Whether a call that this run gave up on still goes on.
  bool has_late_calls() const { return turn_.use_count() > 1; }
  // Pauses the job for that, and reports it.
  WriterResult<JobReport> give_up() {
    TRY(pause(Away::not_answering));
    return report_job();
  }

 private:
  enum class Then { next_output, next_photo, end_run };
  // Why a run pauses its job: a drive that is gone, or one that is there but does not answer.
  enum class Away { offline, not_answering };

  // An output written and synced by this run, being read back. What the drive's calls use of it is
  // shared with them.
  struct InFlight {
    const WriterOutput* output;
    std::uint64_t bytes;
    std::shared_ptr<Publisher::Staged> staged;
  };
  struct Batch {
    std::vector<InFlight> outputs;
    std::vector<InFlight*> next;   // Those that go on to the next step.
    std::set<std::int64_t> ended;  // The photos that an output of theirs has ended for this run.
    Then then = Then::next_output;
  };

  // Runs `work` on `drive`, which has `limit` to answer; nothing once it or any call before it has
  // not answered. `work` must own all that it uses. It keeps the job's turn to publish until it
  // ends. With no drive, or none wanted, `work` runs here.
  template <class Work>
  auto on(const files::DriveRef& drive, Duration limit, Work work)
      -> std::optional<decltype(work())> {
    if (given_up_) return std::nullopt;
    if (!control_.through_drives || !drive) return work();
    // A call that answers gives the turn back before the run goes on. One given up on keeps it
    // in its closure, which its drive lets go once the call has given back its place, so that
    // what follows the last such call finds the drive answering.
    const auto turn = std::make_shared<std::shared_ptr<Turn>>(turn_);
    std::optional<decltype(work())> done =
        drive->call(limit, [turn, work = std::move(work)]() mutable { return work(); });
    if (done) turn->reset();
    given_up_ = !done;
    return done;
  }
  // `on` the drive of a destination's folder, for work that answers a `PublishResult`.
  template <class Work>
  auto at_destination(const Token& token, Duration limit, Work work) -> decltype(work()) {
    std::optional<decltype(work())> done = on(destination_drive(token), limit, std::move(work));
    if (!done) return fail(PublishFault::not_answering);
    return std::move(*done);
  }
  // By where the folder was given: asks no drive. Each is found once a run, since finding one
  // reads the mount table.
  files::DriveRef destination_drive(const Token& token) {
    if (!control_.through_drives) return nullptr;
    auto [found, is_new] = destination_drives_.try_emplace(token);
    if (is_new) {
      const auto folder = shared_->destinations.stored_path(token);
      if (folder) found->second = files::drives().of(*folder);
    }
    return found->second;
  }
  // The same for each folder of the originals.
  files::DriveRef source_drive(const WriterOutput& output) {
    const auto& source = output.source ? output.source : output.source_xmp;
    if (!control_.through_drives || !source) return nullptr;
    auto [found, is_new] = source_drives_.try_emplace(
        std::pair(source->root_id, Path(source->rel_path).parent_path().native()));
    if (is_new || !found->second) found->second = source->drive(shared_->roots);
    return found->second;
  }

  WriterResult<void> settle(const WriterOutput& output, const OutputRecord& row);
  WriterResult<Then> write_photo(const WriterGroup& group, RenderAhead& renditions);
  WriterResult<Then> write(const WriterOutput& output, const WriterGroup& group,
                           RenderAhead& renditions);
  WriterResult<OutputData> data_of(const WriterOutput& output);
  // Writes the output's data to a temporary file, syncs it and begins to read it back.
  PublishResult<Publisher::Staged> stage(const OutputRecord& row, const WriterOutput& output,
                                         const std::shared_ptr<OutputData>& data);
  // Answers the hash of what it wrote.
  PublishResult<std::string> fill(const Token& token, const WriterOutput& output,
                                  const std::shared_ptr<Publisher::Begun>& begun,
                                  const std::shared_ptr<OutputData>& data);
  WriterResult<Then> data_failed(const WriterOutput& output, const WriterGroup& group,
                                 const WriterError& error);
  WriterResult<Then> publishing_failed(const WriterOutput& output, const PublishError& error);
  WriterResult<Then> heed(Request request, Then otherwise);
  WriterResult<Then> pause(Away why);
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

  // Nothing where its drive did not answer, or where its root waits on that drive.
  std::optional<bool> source_is_offline(const WriterOutput& output) {
    const auto& source = output.source ? output.source : output.source_xmp;
    if (!source) return false;
    const std::optional<SourceReach> reach =
        on(source_drive(output), drive_limit(0),
           [source = *source, roots = shared_->roots] { return source.reach(roots); });
    if (!reach || *reach == SourceReach::not_answering) return std::nullopt;
    return *reach == SourceReach::gone;
  }
  void report(WriterStage stage) {
    progress_.stage = stage;
    control_.progress(progress_);
  }

  const ledger::OutputLedger& outputs() const { return shared_->outputs; }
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

  std::shared_ptr<Turn> turn_;
  std::shared_ptr<Shared> shared_;
  const ledger::LedgerLink& ledger_;
  const JobManifest& manifest_;
  const std::string& now_;
  const RunControl& control_;
  WriterProgress progress_;
  std::vector<InFlight> in_flight_;
  std::uint64_t in_flight_bytes_ = 0;
  bool paused_ = false;
  bool given_up_ = false;
  const std::shared_ptr<Bytes> buffer_ = std::make_shared<Bytes>(piece_bytes);
  std::map<Token, files::DriveRef> destination_drives_;
  std::map<std::pair<std::int64_t, std::string>, files::DriveRef> source_drives_;
};

WriterResult<std::vector<const WriterOutput*>> Run::recover() {
  std::vector<const WriterOutput*> renditions;
  for (const WriterGroup& group : manifest_.groups) {
    for (const WriterOutput& output : group.outputs) {
      TRY(settle(output, TRY(row_of(outputs(), output.seq))));
      if (given_up_) return renditions;
      if (output.plan.kind == OutputKind::rendition &&
          TRY(row_of(outputs(), output.seq)).state == OutputState::planned) {
        renditions.push_back(&output);
      }
    }
  }
  return renditions;
}

WriterResult<void> Run::settle(const WriterOutput& output, const OutputRecord& row) {
  if (row.state != OutputState::published && !is_in_flight(row.state) && !row.temp_name) return {};
  const PublishResult<void> settled =
      at_destination(row.destination_token_ref, drive_limit(planned_bytes(output)),
                     [shared = shared_, row] { return settle_on(shared->publisher, row); });
  if (!settled && settled.error().is(PublishFault::not_answering)) return {};
  if (!settled) return fail(settled.error());
  return {};
}

WriterResult<void> Run::settle_publishing() {
  for (const WriterGroup& group : manifest_.groups) {
    for (const WriterOutput& output : group.outputs) {
      const OutputRecord row = TRY(row_of(outputs(), output.seq));
      if (row.state == OutputState::publishing) TRY(settle(output, row));
      if (given_up_) return {};
    }
  }
  return {};
}

// What a run left publishing was read back as written and has its intent recorded: its late
// rename may have put it in place, and a discard of the job meanwhile must find it recorded.
void settle_left(ActiveJob job, const std::shared_ptr<Shared>& shared,
                 const std::shared_ptr<const JobManifest>& manifest, const std::string& now,
                 const std::function<void()>& released) {
  {
    const RunControl control;
    Run run(std::make_shared<Turn>(std::move(job)), shared, shared->ledger, *manifest, now,
            control);
    const WriterResult<void> settled = run.settle_publishing();
    // A drive that was refused at once, still held by another's call, has nothing to wait for:
    // what is left stays for the next run.
    if (run.gave_up() && run.has_late_calls()) return run.settle_once_free(released);
    if (!settled) {
      log_line("a hand-off that stopped waiting on a drive left outputs unsettled: {}",
               settled.error().message());
    }
  }
  if (released) released();
}

void Run::settle_once_free(std::function<void()> released) {
  turn_->after = [shared = shared_, manifest = std::make_shared<const JobManifest>(manifest_),
                  now = now_, released = std::move(released)](ActiveJob job) {
    settle_left(std::move(job), shared, manifest, now, released);
  };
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
  const OutputRecord row = TRY(row_of(outputs(), output.seq));
  if (row.state != OutputState::planned) return Then::next_output;
  WriterResult<OutputData> data =
      output.plan.kind == OutputKind::rendition ? renditions.take(output.seq) : data_of(output);
  if (!data) return data_failed(output, group, data.error());
  const std::uint64_t bytes = data->size();
  add_capped(progress_.bytes_read, bytes);
  report(WriterStage::publishing);

  PublishResult<Publisher::Staged> staged =
      stage(row, output, std::make_shared<OutputData>(std::move(*data)));
  if (!staged) return publishing_failed(output, staged.error());
  add_capped(in_flight_bytes_, bytes);
  in_flight_.push_back({&output, bytes, std::make_shared<Publisher::Staged>(std::move(*staged))});
  return Then::next_output;
}

WriterResult<OutputData> Run::data_of(const WriterOutput& output) {
  std::optional<WriterResult<OutputData>> data =
      on(source_drive(output), drive_limit(planned_bytes(output)),
         [output, roots = shared_->roots] { return OutputData::of(output, roots); });
  if (!data) return fail(source_not_answering());
  return std::move(*data);
}

PublishResult<Publisher::Staged> Run::stage(const OutputRecord& row, const WriterOutput& output,
                                            const std::shared_ptr<OutputData>& data) {
  const Token& token = row.destination_token_ref;
  const std::uint64_t bytes = data->size();
  auto begun = std::make_shared<Publisher::Begun>(TRY(at_destination(
      token, drive_limit(0), [shared = shared_, row, bytes, partly_read = data->partly_read()] {
        return shared->publisher.begin(row, bytes, partly_read);
      })));
  std::string hash = TRY(fill(token, output, begun, data));
  // The sync waits for what the writes left to the disk.
  return at_destination(
      token, drive_limit(bytes),
      [shared = shared_, row, begun, hash = std::move(hash), modified = data->modified()] {
        return shared->publisher.finish(row, std::move(*begun), hash, modified);
      });
}

PublishResult<std::string> Run::fill(const Token& token, const WriterOutput& output,
                                     const std::shared_ptr<Publisher::Begun>& begun,
                                     const std::shared_ptr<OutputData>& data) {
  const files::DriveRef source = data->streams() ? source_drive(output) : nullptr;
  // The run's one buffer: a call that has answered is done with it, and after one that has not,
  // nothing more is written.
  const std::shared_ptr<Bytes>& buffer = buffer_;
  const std::size_t length = std::min(data->size(), piece_bytes);
  // Shared with the calls that read and write through it.
  const auto hasher = std::make_shared<Blake3>();
  // An original on the destination's own drive is read and written a few pieces a call, so that a
  // run of small calls does not cost it more than the pieces themselves.
  struct Moved {
    std::uint64_t bytes = 0;
    bool ended = false;
  };
  while (source && source == destination_drive(token)) {
    if (control_.request() != Request::go_on) {
      return fail(IoError{IoErrorKind::interrupted, "the hand-off was stopped"});
    }
    const Moved moved =
        TRY(at_destination(token, drive_limit(length * pieces_a_call),
                           [begun, data, buffer, length, hasher]() -> PublishResult<Moved> {
                             Moved moved;
                             for (std::size_t piece_no = 0; piece_no < pieces_a_call; ++piece_no) {
                               const ByteView piece =
                                   TRY(data->read(std::span(*buffer).first(length)));
                               if (piece.empty()) {
                                 moved.ended = true;
                                 break;
                               }
                               TRY(Publisher::write_piece(*begun, piece));
                               hasher->update(piece);
                               moved.bytes += piece.size();
                             }
                             return moved;
                           }));
    if (moved.ended) return hasher->hex();
  }
  while (true) {
    std::optional<IoResult<ByteView>> read =
        data->streams()
            ? on(source, drive_limit(length),
                 [data, buffer, length] { return data->read(std::span(*buffer).first(length)); })
            : std::optional(data->read(std::span(*buffer).first(length)));
    if (!read) return fail(PublishFault::not_answering);
    const ByteView piece = TRY(std::move(*read));
    if (piece.empty()) return hasher->hex();
    if (control_.request() != Request::go_on) {
      return fail(IoError{IoErrorKind::interrupted, "the hand-off was stopped"});
    }
    TRY(at_destination(token, drive_limit(piece.size()),
                       [begun, data, buffer, piece]() -> PublishResult<void> {
                         TRY(Publisher::write_piece(*begun, piece));
                         return {};
                       }));
    hasher->update(piece);
  }
}

WriterResult<Run::Then> Run::publish_in_flight() {
  Batch batch{.outputs = std::exchange(in_flight_, {})};
  in_flight_bytes_ = 0;
  TRY(check_readbacks(batch));
  if (batch.next.empty()) return batch.then;
  std::vector<const Publisher::Staged*> verified;
  for (const InFlight* output : batch.next) verified.push_back(output->staged.get());
  TRY(shared_->publisher.record_intents(verified));
  TRY(rename_all(batch));
  TRY(record_all(batch));
  return batch.then;
}

WriterResult<void> Run::check_readbacks(Batch& batch) {
  for (InFlight& output : batch.outputs) {
    if (!TRY(goes_on(batch, output))) continue;
    const PublishResult<void> read =
        at_destination(output.staged->destination, drive_limit(output.bytes),
                       [shared = shared_, staged = output.staged] {
                         return shared->publisher.check_readback(*staged);
                       });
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
    const PublishResult<bool> moved = at_destination(
        output->staged->destination, drive_limit(0),
        [shared = shared_, staged = output->staged] { return shared->publisher.rename(*staged); });
    if (moved && *moved) {
      renamed.push_back(output);
    } else if (!moved) {
      TRY(failed(batch, *output, moved.error()));
    } else {
      // The collision rule looks at the whole photo, so none of it may be under way.
      batch.ended.insert(output->staged->group_seq);
      for (auto later = next + 1; later != batch.next.end(); ++later) {
        if (*later != nullptr && !TRY(goes_on(batch, **later))) *later = nullptr;
      }
      const PublishResult<void> given_way = at_destination(
          output->staged->destination, drive_limit(0), [shared = shared_, staged = output->staged] {
            return shared->publisher.give_way(*staged);
          });
      TRY(failed(batch, *output, given_way.error()));
    }
  }
  batch.next = std::move(renamed);
  return {};
}

// Those on one drive are recorded in one call to it, which syncs each of their folders once.
WriterResult<void> Run::record_all(Batch& batch) {
  std::vector<std::pair<files::DriveRef, std::vector<InFlight*>>> on_drives;
  for (InFlight* output : batch.next) {
    const files::DriveRef drive = destination_drive(output->staged->destination);
    auto found = std::ranges::find(on_drives, drive, &decltype(on_drives)::value_type::first);
    if (found == on_drives.end()) found = on_drives.insert(on_drives.end(), {drive, {}});
    found->second.push_back(output);
  }
  for (const auto& [drive, here] : on_drives) {
    std::vector<std::shared_ptr<Publisher::Staged>> staged;
    std::uint64_t bytes = 0;
    for (const InFlight* output : here) {
      staged.push_back(output->staged);
      add_capped(bytes, output->bytes);
    }
    const std::optional<std::vector<PublishResult<void>>> recorded =
        on(drive, drive_limit(bytes), [shared = shared_, staged] {
          std::vector<const Publisher::Staged*> renamed;
          for (const auto& output : staged) renamed.push_back(output.get());
          return shared->publisher.record_finals(renamed);
        });
    for (std::size_t i = 0; i < here.size(); ++i) {
      if (!recorded || !(*recorded)[i]) {
        TRY(failed(batch, *here[i],
                   recorded ? (*recorded)[i].error() : PublishError(PublishFault::not_answering)));
        continue;
      }
      ++progress_.physical_outputs;
      add_capped(progress_.bytes_published, here[i]->bytes);
      report(WriterStage::reporting);
    }
  }
  return {};
}

WriterResult<void> Run::failed(Batch& batch, const InFlight& output, const PublishError& error) {
  batch.ended.insert(output.staged->group_seq);
  if (TRY(publishing_failed(*output.output, error)) == Then::end_run) batch.then = Then::end_run;
  return {};
}

WriterResult<bool> Run::goes_on(Batch& batch, const InFlight& output) {
  if (!batch.ended.contains(output.staged->group_seq)) return true;
  const PublishResult<void> withdrawn = at_destination(
      output.staged->destination, drive_limit(0),
      [shared = shared_, staged = output.staged] { return shared->publisher.withdraw(*staged); });
  if (!withdrawn) TRY(failed(batch, output, withdrawn.error()));
  return false;
}

WriterResult<Run::Then> Run::data_failed(const WriterOutput& output, const WriterGroup& group,
                                         const WriterError& error) {
  if (is_not_answering(error)) return pause(Away::not_answering);
  const std::optional<bool> offline = source_is_offline(output);
  if (!offline) return pause(Away::not_answering);
  if (*offline) return pause(Away::offline);
  const std::optional<OutputCode> blocking = blocking_code(error);
  if (!blocking) {
    TRY(outputs().set_output_state(output.seq, OutputState::failed, failure_code(error)));
    report(WriterStage::failed);
    return Then::next_photo;
  }
  for (const WriterOutput& sibling : group.outputs) {
    if (TRY(row_of(outputs(), sibling.seq)).state != OutputState::planned) continue;
    TRY(outputs().set_output_state(sibling.seq, OutputState::blocked, blocking));
  }
  report(WriterStage::blocked_source_changed);
  return Then::next_photo;
}

WriterResult<Run::Then> Run::publishing_failed(const WriterOutput& output,
                                               const PublishError& error) {
  if (is_collision(error)) return Then::next_photo;
  // The output stays as the ledger has it, for the next run's recovery to settle.
  if (error.is(PublishFault::not_answering)) return pause(Away::not_answering);
  const Request request = control_.request();
  if (request == Request::stop) return Then::end_run;

  const OutputRecord row = TRY(row_of(outputs(), output.seq));
  const PublishResult<void> folder = at_destination(
      row.destination_token_ref, drive_limit(0), [shared = shared_, row]() -> PublishResult<void> {
        TRY(shared->publisher.folder_of(row));
        return {};
      });
  if (!folder && folder.error().is(PublishFault::not_answering)) {
    return pause(Away::not_answering);
  }
  const auto* refusal = folder ? nullptr : folder.error().as<DestinationError>();
  if (refusal != nullptr && refusal->is_offline()) return pause(Away::offline);
  const std::optional<bool> offline = source_is_offline(output);
  if (!offline) return pause(Away::not_answering);
  if (*offline) return pause(Away::offline);

  if (row.state == OutputState::planned || is_in_flight(row.state)) {
    TRY(outputs().set_output_state(row.seq, OutputState::failed, OutputCode::publish_failed));
  }
  // A cancelled job has no next run to clear up after it.
  if (request == Request::cancel) {
    (void)at_destination(row.destination_token_ref, drive_limit(0),
                         [shared = shared_, row] { return shared->publisher.discard_temp(row); });
  }
  return heed(request, Then::next_photo);
}

WriterResult<Run::Then> Run::heed(Request request, Then otherwise) {
  if (request == Request::go_on) return otherwise;
  if (request == Request::cancel && TRY(job()).state != JobState::cancelled) {
    TRY(set_state(JobState::cancelled));
  }
  return Then::end_run;
}

// The outputs under way may find the same drive gone once more, which is still one attempt. A
// drive that does not answer is as good as gone for this run.
WriterResult<Run::Then> Run::pause(Away why) {
  if (paused_) return Then::end_run;
  TRY(ledger_.with([&](sqlite::Connection& db) {
    return ledger::record_offline_attempt(db, manifest_.uid, now_);
  }));
  paused_ = true;
  report(why == Away::offline ? WriterStage::paused_offline : WriterStage::paused_not_answering);
  return Then::end_run;
}

}  // namespace

WriterResult<JobReport> run_job(const std::shared_ptr<const ledger::LedgerLink>& ledger,
                                const Destinations& destinations, const files::LibraryRoots& roots,
                                const JobManifest& manifest, const std::string& now,
                                const RunControl& control) {
  ActiveJob turn(manifest.uid);
  if (!turn) return fail(WriterFault::active_publisher);
  TRY(ledger->with([&](sqlite::Connection& db) { return job_of(db, manifest); }));
  Run run(std::make_shared<Turn>(std::move(turn)),
          std::make_shared<Shared>(ledger, destinations, roots, manifest, now), ledger, manifest,
          now, control);
  WriterResult<JobReport> ended = [&]() -> WriterResult<JobReport> {
    TRY(run.begin());
    std::vector<const WriterOutput*> recovered = TRY(run.recover());
    if (run.gave_up()) return run.give_up();
    RenderAhead renditions(std::move(recovered), roots, control.through_drives);
    TRY(renditions.start());
    return run.write_all(renditions);
  }();
  if (run.gave_up()) run.settle_once_free(control.released);
  return ended;
}

bool has_publisher(std::string_view job_uid) {
  return ActiveJob::is_held(job_uid);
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
  // A retry that ends after its job was discarded, as one whose looks outlived their limit may,
  // plans nothing again: the job's outputs stay as its end left them.
  const JobState state = TRY(ledger->with([&](sqlite::Connection& db) {
                           return ledger::get_job(db, manifest.uid);
                         })).state;
  if (state == JobState::cancelled || state == JobState::completed) {
    return fail(WriterFault::invalid_manifest);
  }
  for (const OutputRecord& row : rows) {
    if (row.state == OutputState::blocked) TRY(outputs.plan_again(row.seq));
    if (row.state == OutputState::failed) TRY(publisher.recover_output(row));
  }
  return {};
}

}  // namespace vorlen::handoff
