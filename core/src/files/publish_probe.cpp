/*
 * Finds out by trial whether renames in a folder can refuse to replace a file. A scratch folder
 * gets two files, one is renamed onto the other and then onto a free name, and the probe's own
 * files are removed before the folder itself. A folder that cannot be removed overrides the
 * outcome of the trial.
 */
#include "files/publish_probe.h"

#include <algorithm>

#include "files/names.h"
#include "files/scratch_dir.h"

namespace vorlen::files {
namespace {

constexpr std::string_view scratch_prefix = ".vorlen-probe-publish-";

class Probe {
 public:
  explicit Probe(const Dir& scratch) : scratch_(scratch) {}

  AtomicPublish try_renames() {
    if (!make(first_) || !make(taken_)) return AtomicPublish::untested;
    const IoResult<void> onto_taken = scratch_.rename_noreplace(first_, scratch_, taken_);
    // The refusal must be already_exists, since other errors show nothing about replacing. The
    // second rename must then succeed, which shows that the call works at all.
    const bool works = !onto_taken && onto_taken.error().kind == IoErrorKind::already_exists &&
                       scratch_.rename_noreplace(first_, scratch_, free_);
    return works ? AtomicPublish::supported : AtomicPublish::unsupported;
  }

  // Whatever stays keeps the scratch folder from being removed, which is how it comes to light.
  void remove_own_files() const {
    // After a successful trial the first file stands under `free_`, so each name is looked up and
    // the recorded identity decides.
    for (const std::string& name : {first_, taken_, free_}) {
      const IoResult<Metadata> entry = scratch_.stat(name);
      if (entry && entry->is_file() && std::ranges::count(made_, entry->id) > 0) {
        (void)scratch_.remove_file(name);
      }
    }
  }

 private:
  IoResult<void> make(std::string_view name) {
    made_.push_back(TRY(TRY(scratch_.create_new(name)).metadata()).id);
    return {};
  }

  const Dir& scratch_;
  const std::string first_ = "a-" + random_name();
  const std::string taken_ = "b-" + random_name();
  const std::string free_ = "c-" + random_name();
  std::vector<FileId> made_;
};

}  // namespace

AtomicPublish check_atomic_publish(const Dir& dir) {
  IoResult<ScratchDir> scratch = ScratchDir::make(dir, scratch_prefix);
  if (!scratch) return AtomicPublish::untested;
  Probe probe(scratch->dir());
  const AtomicPublish outcome = probe.try_renames();
  probe.remove_own_files();
  return scratch->remove() ? outcome : AtomicPublish::cleanup_failed;
}

IoResult<void> sweep_publish_probes(const Dir& dir) {
  // These prefixes must match the names that Probe gives its files, or leftovers would not be
  // recognised.
  return ScratchDir::sweep(dir, scratch_prefix, [](std::string_view name, FileId) {
    return is_random_name(name, "a-") || is_random_name(name, "b-") || is_random_name(name, "c-");
  });
}

}  // namespace vorlen::files
