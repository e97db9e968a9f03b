#pragma once

#include <map>

#include "files/quarantine.h"
#include "import/copy/plan.h"
#include "import/copy/stop.h"

namespace vorlen::import::copy {

// A folder of a destination, held open together with all those above it.
struct Chain {
  std::vector<std::string> names;
  std::vector<files::Dir> dirs;  // The destination itself, then one for each name.

  const files::Dir& folder() const { return dirs.back(); }
  // Makes the entries of all of them durable, from the bottom up.
  IoResult<void> flush() const;
  // Whether each name still leads to the folder that is held.
  bool is_intact() const;
};

// A destination while a run writes to it: the library's, or the backup's. Each folder is opened
// and listed once, not once for every file.
class Target {
 public:
  struct Pauses {
    PauseReason gone;
    PauseReason changed;
  };
  using RecordTemp = std::function<Step<>()>;

  // A run's thread tells `whereabouts` when it is at this destination.
  Target(const Destination& destination, std::string tag, Pauses pauses,
         const Whereabouts* whereabouts = nullptr)
      : destination_(destination),
        tag_(std::move(tag)),
        pauses_(pauses),
        whereabouts_(whereabouts) {}

  const files::Dir& root() const { return *destination_.dir; }
  bool is_network() const { return destination_.network; }
  // Tells that the run's thread is at this destination while it lives.
  Whereabouts::Visit visit() const { return {whereabouts_, destination_.pinned.path}; }

  // Stops the run unless this is still the folder that was chosen.
  Step<> guard() const;
  // The same, and it must be able to publish a file without replacing another.
  Step<> prove_usable() const;
  // What an error here means: a full or lost drive stops the run, all else fails the one file.
  Fault dest_err(const IoError& error) const;
  template <class T>
  FileStep<T> judge(IoResult<T> result) const {
    return std::move(result).map_error([&](const IoError& error) { return dest_err(error); });
  }

  // The folder of the file `rel`, made if need be.
  FileStep<std::shared_ptr<const Chain>> chain_of(std::string_view rel);
  // The paths of the files beside `rel` whose names collide with its name.
  FileStep<std::vector<std::string>> colliding_with(std::string_view rel);

  // Makes a hidden file beside `rel`. `temp` is filled in as that goes on, and `record` is called
  // both before the file exists and once its identity is known.
  FileStep<files::File> create_temp(std::string_view rel, ledger::TempRecord& temp,
                                    const RecordTemp& record);
  // Gives a temporary file its name. Answers false when that turns out to be taken.
  FileStep<bool> publish(std::string_view temp_rel, std::string_view rel);
  // Whether the last component of `rel` has the form of this job's temporary files.
  bool is_temp_name(std::string_view rel) const;
  // Removes the file only if it is the very one that was recorded. Answers whether it is dealt
  // with; one that stays is noted in `temps_left`.
  files::TempRemoval remove_temp(const ledger::TempRecord& temp);
  const std::vector<std::string>& temps_left() const { return temps_left_; }

 private:
  using Listing = std::multimap<std::string, std::string>;  // Names by collision key.

  FileStep<Listing*> listing_of(std::string_view rel);
  files::TempRemoval try_remove(const ledger::TempRecord& temp);

  const Destination& destination_;
  std::string tag_;
  Pauses pauses_;
  const Whereabouts* whereabouts_;
  std::map<std::string, std::shared_ptr<const Chain>> chains_;
  std::map<std::string, Listing> listings_;
  std::optional<files::Quarantine> quarantine_;
  std::vector<std::string> temps_left_;
};

}  // namespace vorlen::import::copy
