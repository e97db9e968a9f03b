#pragma once

#include "files/digest.h"
#include "handoff/ledger/outputs.h"
#include "handoff/writer/error.h"

namespace vorlen::handoff {

// A verified destination as one job sees it. The folder is shared with the user and with other
// programs, so a file counts as the job's only while it has the identity that the ledger recorded.
// Every id here is a stable one.
class OutputFolder {
 public:
  struct HashedFile {
    std::string hash;
    files::FileId id;
    ledger::PublishedSignature signature;
  };
  enum class ReadFrom { disk, anywhere };
  // A file opened to be hashed. Read from the disk, its pages have been dropped and asked for
  // again, so that they arrive while other work is done.
  struct Reading {
    std::string name;
    files::File file;
    files::FileId id;
  };

  static PublishResult<OutputFolder> of(files::VerifiedLocation location, std::string_view job_uid);

  const files::Dir& dir() const { return location_.dir; }
  bool is_network() const { return location_.network; }
  std::string new_temp_name() const;

  PublishResult<files::FileId> identity(const files::File& file) const;
  // Nothing when the name is free; `final_changed` when it holds anything but that file.
  PublishResult<std::optional<files::Metadata>> find_own(std::string_view name,
                                                         files::FileId id) const;
  PublishResult<HashedFile> hash_file(std::string_view name, ReadFrom from,
                                      std::span<std::uint8_t> buffer) const;
  // The same in two steps, for a hash that is wanted later.
  PublishResult<Reading> start_reading(std::string_view name, ReadFrom from) const;
  PublishResult<HashedFile> hash(const Reading& reading, std::span<std::uint8_t> buffer) const;

  // These two remove only through a quarantine.
  PublishResult<void> remove_temp(std::string_view name, files::FileId id) const;
  // For a run that stopped between making a temporary file and recording it.
  PublishResult<void> sweep_unrecorded_temps(const std::vector<std::string>& recorded) const;

 private:
  OutputFolder(files::VerifiedLocation location, files::StableIds ids, std::string tag)
      : location_(std::move(location)), ids_(ids), tag_(std::move(tag)) {}

  files::VerifiedLocation location_;
  files::StableIds ids_;
  std::string tag_;
};

}  // namespace vorlen::handoff
