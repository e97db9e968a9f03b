#pragma once

namespace vorlen::files {

// Tells the drive's call that runs on this thread, if there is one, that a call of it to the
// system has just returned, which is the progress that the drive judges it by. Every call of `Dir`
// and `File` tells it; elsewhere it does nothing.
void note_progress();

}  // namespace vorlen::files
