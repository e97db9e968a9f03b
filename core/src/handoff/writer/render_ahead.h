#pragma once

#include <map>

#include "base/cancellation.h"
#include "base/guarded.h"
#include "base/thread.h"
#include "handoff/writer/output_data.h"

namespace vorlen::handoff {

// Makes renditions on threads of its own while earlier ones are written. No more than four are in
// the making or waiting at once. Each is made through its original's drive within
// `rendition_limit`, and one whose drive does not answer is `root_not_answering`; its making goes
// on by itself, with a copy of all that it uses. Its destructor waits for those that have been
// begun, but not for their drives.
class RenderAhead {
 public:
  // `renditions` are in the order in which they will be taken, and outlive this. Without
  // `through_drives` each is made on the worker's own thread, with no limit.
  RenderAhead(std::vector<const WriterOutput*> renditions, files::LibraryRoots roots,
              bool through_drives = true)
      : renditions_(std::move(renditions)),
        roots_(std::move(roots)),
        through_drives_(through_drives) {}
  ~RenderAhead();

  IoResult<void> start();
  // Waits for this one. Earlier ones that were not taken are dropped.
  WriterResult<OutputData> take(std::int64_t seq);

 private:
  // By position in `renditions_`.
  struct Progress {
    std::size_t wanted = 0;
    std::size_t next = 0;
    std::map<std::size_t, WriterResult<OutputData>> made;
    bool stopped = false;
  };

  void work();
  std::optional<std::size_t> next_task();
  WriterResult<OutputData> make(const WriterOutput& output) const;

  const std::vector<const WriterOutput*> renditions_;
  const files::LibraryRoots roots_;
  const bool through_drives_;
  CancellationToken stopped_;  // Raised as it is destroyed: nobody waits for a drive any more.
  Guarded<Progress> progress_;
  std::condition_variable changed_;
  std::vector<Thread> workers_;
};

}  // namespace vorlen::handoff
