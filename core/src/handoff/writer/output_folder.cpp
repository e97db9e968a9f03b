/*
 * Works on a job's files in one verified destination folder: it names temporary files, reads files
 * back to hash them, and removes temporary files. A file is known by its stable identity and not
 * by its name alone, so find_own is asked before a hash is accepted or a file removed. The tag
 * made from the job's uid marks the temporary files that belong to the job.
 */
#include "handoff/writer/output_folder.h"

#include "files/names.h"
#include "files/quarantine.h"

namespace vorlen::handoff {
namespace {

constexpr std::uint64_t readahead_bytes = 32 * 1024 * 1024;

}  // namespace

PublishResult<OutputFolder> OutputFolder::of(files::VerifiedLocation location,
                                             std::string_view job_uid) {
  const auto ids =
      TRY(files::StableIds::of(location.dir).or_error(PublishFault::identity_unavailable));
  // The tag is the first 12 hex digits of the uid's hash, so a later run of the same job gets the
  // same tag and can recognise what an earlier one left.
  return OutputFolder(std::move(location), ids, blake3_hex(job_uid).substr(0, 12));
}

std::string OutputFolder::new_temp_name() const {
  return files::temp_name(tag_);
}

PublishResult<files::FileId> OutputFolder::identity(const files::File& file) const {
  return ids_.stable(TRY(file.metadata().or_error(PublishFault::identity_unavailable)).id);
}

// A missing file is an empty result and not an error, so each caller decides what it means. A name
// that now leads to another file, or to something that is no file, is final_changed.
PublishResult<std::optional<files::Metadata>> OutputFolder::find_own(std::string_view name,
                                                                     files::FileId id) const {
  std::optional<files::Metadata> found = TRY(if_found(dir().stat(name)));
  if (found && (!found->is_file() || ids_.stable(found->id) != id))
    return fail(PublishFault::final_changed);
  return found;
}

PublishResult<OutputFolder::HashedFile> OutputFolder::hash_file(
    std::string_view name, ReadFrom from, std::span<std::uint8_t> buffer) const {
  return hash(TRY(start_reading(name, from)), buffer);
}

PublishResult<OutputFolder::Reading> OutputFolder::start_reading(std::string_view name,
                                                                 ReadFrom from) const {
  files::File file = TRY(dir().open_file(name));
  // The identity is taken from the open file and not from the name, so that hash() can tell later
  // whether the name still leads to it.
  const files::Metadata metadata =
      TRY(file.metadata().or_error(PublishFault::identity_unavailable));
  const files::FileId id = ids_.stable(metadata.id);
  if (from == ReadFrom::disk) {
    TRY(file.drop_cache());
    // What was dropped comes back from the disk, meanwhile; more than this would only crowd out
    // the pages of the files still to be read.
    file.start_readahead(std::min(metadata.size, readahead_bytes));
  }
  return Reading{std::string(name), std::move(file), id};
}

PublishResult<OutputFolder::HashedFile> OutputFolder::hash(const Reading& reading,
                                                           std::span<std::uint8_t> buffer) const {
  files::Digest digest = TRY(files::digest(reading.file, buffer));
  // Looked up after the whole file was read: a file that was replaced, removed or resized
  // meanwhile does not get a hash.
  const std::optional<files::Metadata> named = TRY(find_own(reading.name, reading.id));
  if (!named || named->size != digest.size) return fail(PublishFault::final_changed);
  return HashedFile{std::move(digest.hash), reading.id, {named->size, named->modified}};
}

PublishResult<void> OutputFolder::remove_temp(std::string_view name, files::FileId id) const {
  const std::optional<files::Metadata> temp = TRY(find_own(name, id));
  // A file that is gone counts as removed, so the call can be repeated.
  if (!temp) return {};
  const files::Quarantine quarantine = TRY(files::Quarantine::open(dir(), tag_));
  if (!is_cleared(quarantine.remove_temp(dir(), name, temp->id)))
    return fail(PublishFault::final_changed);
  return {};
}

PublishResult<void> OutputFolder::sweep_unrecorded_temps(
    const std::vector<std::string>& recorded) const {
  for (const files::DirEntry& entry : TRY(dir().list())) {
    // Leaves files without this job's tag alone, and those that the caller lists as recorded.
    if (!files::is_temp_name(entry.name, tag_) || std::ranges::count(recorded, entry.name) > 0)
      continue;
    // The identity read here is compared again within remove_temp, so a file that takes the name
    // in between is not removed.
    TRY(remove_temp(entry.name, ids_.stable(TRY(dir().stat(entry.name)).id)));
  }
  return {};
}

}  // namespace vorlen::handoff
