/*
 * Opens one candidate below the import folder and gathers what its catalog row will need: size,
 * device, quick fingerprint, embedded metadata and a capture time. The facts come through one open
 * handle, and the first step that fails ends the read, so no half-filled result gets out.
 */
#include "import/cataloguing/new_file.h"

#include "files/digest.h"
#include "import/relative_path.h"
#include "import/sources/capture_scan.h"
#include "import/stored_paths.h"

namespace vorlen::import {

IoResult<Ready> read_new(const files::Dir& folder, const files::FileClock& clock,
                         std::string_view import_folder, const Candidate& candidate) {
  const std::optional<std::string_view> path =
      path_below(import_folder, beneath_root(candidate.rel));
  if (!path) return fail(IoError{IoErrorKind::invalid_input, "the file is outside the import"});
  const files::File file = TRY(folder.open_file(*path));
  const files::Metadata status = TRY(file.metadata());
  if (status.size == 0) return fail(IoError{IoErrorKind::unexpected_eof, "the file is empty"});

  Ready ready{.file = candidate, .size = status.size, .device = status.id.device};
  ready.quick_fp = TRY(files::fingerprint(file, status.size));
  ready.meta = TRY(read_metadata(file));
  // The photo's own time wins, then `filed_at`, and the file's clock is asked last.
  ready.capture_time = ready.meta.capture_time ? ready.meta.capture_time
                       : candidate.filed_at    ? candidate.filed_at
                                               : file_wall_clock(status, clock);
  return ready;
}

}  // namespace vorlen::import
