#pragma once

#include "handoff/writer/binding.h"
#include "handoff/writer/runner.h"
#include "testing/test_catalog.h"

namespace vorlen::testing {

// A library with originals in `temp / "photos"`, handed off as the commands do it. Packages and
// renditions go to `temp / "out"`.
struct HandoffJob : TestCatalog {
  HandoffJob();

  // A picked photo.
  std::int64_t add_file(const std::string& path, ByteView contents);

  // Plans all picks, confirms the destination and starts the job. A recipe is saved as a preset.
  void start(handoff::Target target);
  // The same short of the start: the manifest is stored, and its hash answered.
  std::string plan(handoff::Target target);
  handoff::WriterResult<handoff::JobReport> write(const handoff::RunControl& control = {});
  // Reads the manifest and the destination back, as after a restart.
  void resume();
  // Closes the catalog while `meanwhile` runs, then opens it again and resumes, as after a restart
  // of the computer.
  void restart(const std::function<void()>& meanwhile);

  // The job's state, then each output's with its code: "failed: published blocked(source_changed)".
  std::string states() const;

  files::LibraryRoots roots;
  handoff::Destinations destinations;
  handoff::JobManifest manifest;
  static inline const std::string now = "2024-05-17T10:00:00Z";

 private:
  handoff::Binding pin_destination(const handoff::Target& target);
};

}  // namespace vorlen::testing
