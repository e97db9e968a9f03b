#pragma once

#include <map>

#include "base/guarded.h"
#include "base/thread.h"
#include "handoff/writer/output_data.h"

namespace vorlen::handoff {

// Makes renditions on threads of its own while earlier ones are written. No more than four are in
// the making or waiting at once. Its destructor waits for those that have been begun.
class RenderAhead {
 public:
  // `renditions` are in the order in which they will be taken, and outlive this.
  RenderAhead(std::vector<const WriterOutput*> renditions, files::LibraryRoots roots)
      : renditions_(std::move(renditions)), roots_(std::move(roots)) {}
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

  const std::vector<const WriterOutput*> renditions_;
  const files::LibraryRoots roots_;
  Guarded<Progress> progress_;
  std::condition_variable changed_;
  std::vector<Thread> workers_;
};

}  // namespace vorlen::handoff
