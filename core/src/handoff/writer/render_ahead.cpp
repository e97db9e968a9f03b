/*
 * Makes renditions in list order on up to four threads, ahead of a caller that takes them by
 * `seq`. Workers draw positions from `next` and put results into `made`, while `take` moves
 * `wanted` on and so lets them go further. `start` has to run first, as `take` waits for a
 * worker's result. All of this state sits behind one lock, and a change that can release a waiter
 * is followed by `notify_all`.
 */
#include "handoff/writer/render_ahead.h"

#include "handoff/writer/drive_limits.h"

namespace vorlen::handoff {
namespace {

constexpr std::size_t max_in_flight = 4;

WriterResult<OutputData> made(const WriterOutput& output, const files::LibraryRoots& roots) {
  try {
    return OutputData::of(output, roots);
  } catch (const std::exception&) {
    return fail(WriterFault::invalid_manifest);  // It costs this output, not the process.
  }
}

}  // namespace

RenderAhead::~RenderAhead() {
  progress_.lock()->stopped = true;
  // Raised before the threads are waited for, so that a worker held up by a drive comes back.
  // `workers_` is declared last and therefore destroyed first, while the members that its threads
  // use still exist.
  stopped_.cancel();
  changed_.notify_all();
}

WriterResult<OutputData> RenderAhead::make(const WriterOutput& output) const {
  const files::DriveRef drive =
      through_drives_ && output.source ? output.source->drive(roots_) : nullptr;
  if (!drive) return made(output, roots_);
  const std::uint64_t bytes = output.source->stamp.bytes;
  std::optional<WriterResult<OutputData>> data = drive->call(
      rendition_limit(bytes), [output, roots = roots_] { return made(output, roots); }, &stopped_);
  if (!data) {
    return fail(files::SourceGuardError{.kind = files::SourceGuardError::Kind::root_not_answering});
  }
  return std::move(*data);
}

IoResult<void> RenderAhead::start() {
  while (workers_.size() < std::min(max_in_flight, renditions_.size())) {
    workers_.push_back(TRY(Thread::spawn("handoff-render", [this] { work(); })));
  }
  return {};
}

WriterResult<OutputData> RenderAhead::take(std::int64_t seq) {
  // The binary search needs `renditions_` in ascending order of `seq`.
  const auto found = std::ranges::lower_bound(renditions_, seq, {}, &WriterOutput::seq);
  const auto position = static_cast<std::size_t>(found - renditions_.begin());
  auto progress = progress_.lock();
  if (found == renditions_.end() || (*found)->seq != seq || position < progress->wanted) {
    return fail(WriterFault::invalid_manifest);
  }
  progress->wanted = position;
  // Renditions that were passed over are not begun any more: with `next` at 3, taking position 5
  // moves it to 5.
  progress->next = std::max(progress->next, position);
  changed_.notify_all();

  progress.wait(changed_, [&] { return progress->made.contains(position); });
  WriterResult<OutputData> data = std::move(progress->made.at(position));
  // Erasing from the beginning also drops late results for positions that an earlier call passed
  // over.
  progress->made.erase(progress->made.begin(), progress->made.upper_bound(position));
  ++progress->wanted;
  changed_.notify_all();
  return data;
}

void RenderAhead::work() {
  while (const std::optional<std::size_t> position = next_task()) {
    WriterResult<OutputData> data = make(*renditions_[*position]);
    progress_.lock()->made.emplace(*position, std::move(data));
    changed_.notify_all();
  }
}

std::optional<std::size_t> RenderAhead::next_task() {
  auto progress = progress_.lock();
  progress.wait(changed_, [&] {
    // With `wanted` at 3, positions 3 to 6 may be begun, and 7 waits until 3 is taken.
    return progress->stopped || progress->next < progress->wanted + max_in_flight;
  });
  if (progress->stopped || progress->next >= renditions_.size()) return std::nullopt;
  return progress->next++;
}

}  // namespace vorlen::handoff
