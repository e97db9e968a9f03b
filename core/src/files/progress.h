#pragma once

#include "base/thread.h"

namespace vorlen::files {

// Tells the drive's call that runs on this thread, if there is one, that a call of it to the
// system has just returned, which is the progress that the drive judges it by. Every call of `Dir`
// and `File` tells it; elsewhere it does nothing.
void note_progress();

// Runs `work`, which makes system calls of its own that `note_progress` is not told of, as a
// library's move of a file to the Trash does, on this thread. Within a drive's call, a watch
// beside it tells the call of progress whenever the thread has waited on the system again since it
// last looked, which it does once the call it waited on before has returned; elsewhere it only runs
// `work`.
void with_progress_watched(const std::function<void()>& work);

}  // namespace vorlen::files
