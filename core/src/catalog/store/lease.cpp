/*
 * Takes an exclusive lock on a file inside the library's folder and keeps it for as long as any
 * share of the lease lives. Acquiring goes from opening the folder through the network check to
 * the lock, and only then to the record of the owner. Two process-wide states follow the leases: a
 * count and a set of lock descriptors, which let a process that is ending see and release what it
 * holds.
 */
#include "catalog/store/lease.h"

#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <set>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/json/record.h"

namespace vorlen::catalog {
namespace {

// For whoever wonders who has the library. The lock itself is what counts.
struct OwnerRecord {
  std::string app_identifier;
  std::int64_t pid = 0;
  std::int64_t start_time = 0;
  std::string version;
};
JSON_RECORD(OwnerRecord, app_identifier, pid, start_time, version);

// Set once while the program's globals are initialized, so all leases of one process record the
// same start time.
const std::int64_t process_start = system_clock().unix_seconds();
std::atomic<std::size_t> leases_held = 0;

// The descriptors of the locks that the leases of this process hold.
Guarded<std::set<int>>& known_locks() {
  static auto& known = *new Guarded<std::set<int>>;  // Threads held by a drive outlive the end.
  return known;
}

LeaseError disk_unchecked(IoError cause) {
  return {LeaseError::Kind::disk_unchecked, std::move(cause)};
}

// Only the two causes that a retry cannot cure get a kind of their own; the rest share the message
// that asks the user to try again.
LeaseError lock_failed(IoError cause) {
  using enum LeaseError::Kind;
  switch (cause.kind) {
    case IoErrorKind::permission_denied: return {not_writable, std::move(cause)};
    case IoErrorKind::read_only: return {read_only, std::move(cause)};
    default: return {LeaseError::Kind::lock_failed, std::move(cause)};
  }
}

// Call this only with the lock held, or it would overwrite the record of the app that has the
// library. The file is emptied first, so that a shorter record leaves no tail of a longer one.
IoResult<void> write_owner(const files::File& lock, const AppIdentity& owner) {
  TRY(lock.clear());
  return lock.write_all(
      json::write(OwnerRecord{owner.identifier, getpid(), process_start, owner.version}));
}

}  // namespace

std::string_view LeaseError::message() const {
  switch (kind) {
    case Kind::network_volume:
      return "The library must be on this computer's disk. Your photos can stay on the network "
             "drive. Choose a local folder for the library. Nothing was moved.";
    case Kind::disk_unchecked:
      return "Vorlen could not check the library's disk. Choose an available local folder.";
    case Kind::held:
      return "This library is open in another Vorlen app. Quit it there, then try again.";
    case Kind::lock_failed: return "Vorlen could not lock this library. Try again.";
    case Kind::not_writable:
      return "Vorlen must be able to change the library's folder, and this account may not. Ask "
             "the folder's owner for access, or locate or create a library in a folder of yours.";
    case Kind::read_only:
      return "Vorlen must be able to change the library's folder, and its drive is read-only. "
             "Make the drive writable, then try again, or locate or create a library elsewhere.";
  }
  // A new `Kind` needs its case above: reaching this point is undefined behaviour.
  std::unreachable();
}

Failure classify(const LeaseError& error) {
  const bool on_network = error.kind == LeaseError::Kind::network_volume;
  return Failure::expected(on_network ? ErrorCode::network_catalog : ErrorCode::unavailable);
}

Result<void, LeaseError> require_local_directory(const Path& folder,
                                                 const files::MountTable& table) {
  // Links are resolved first, so a local link to a folder on a network share is judged by where it
  // leads.
  const Path resolved = TRY(files::canonical(folder).map_error(disk_unchecked));
  if (files::volume_class(resolved, table) == files::VolumeClass::network) {
    return fail(LeaseError{LeaseError::Kind::network_volume});
  }
  return {};
}

Result<CatalogLease::Share, LeaseError> CatalogLease::acquire(const Path& folder,
                                                              const AppIdentity& owner) {
  return acquire_in(TRY(files::Dir::open(folder).map_error(disk_unchecked)), owner);
}

Result<CatalogLease::Share, LeaseError> CatalogLease::acquire_in(const files::Dir& folder,
                                                                 const AppIdentity& owner) {
  Path path = TRY(folder.path().map_error(disk_unchecked));
  // Comes before the lock file is made, so a refused network folder gets no new file.
  TRY(require_local_directory(path));
  // The lease owns a descriptor of its own, and the caller may close `folder` whenever it likes.
  files::Dir dir = TRY(folder.duplicate().map_error(lock_failed));
  files::File lock = TRY(dir.open_or_create(lock_file_name).map_error(lock_failed));
  // A lock that someone else has is a plain false, reported as `held`; an error means that the
  // attempt itself failed.
  if (!TRY(lock.try_lock().map_error(lock_failed))) return fail(LeaseError{LeaseError::Kind::held});
  std::optional<IoError> unrecorded;
  if (auto written = write_owner(lock, owner); !written) unrecorded = std::move(written.error());
  return Share(
      new CatalogLease(std::move(dir), std::move(path), std::move(lock), std::move(unrecorded)));
}

CatalogLease::Counted::Counted() {
  ++leases_held;
}

// `counted_` is the first member and so is destroyed last, after the lock file is closed. A count
// of 0 therefore means that no lease still has its lock.
CatalogLease::Counted::~Counted() {
  --leases_held;
}

std::size_t CatalogLease::held_in_process() {
  return leases_held;
}

CatalogLease::Known::Known(int fd) : fd_(fd) {
  known_locks().lock()->insert(fd_);
}

CatalogLease::Known::~Known() {
  known_locks().lock()->erase(fd_);
}

void CatalogLease::let_go_of_every_lock() {
  // Not closed: the leases' holders may still use the descriptors, whose numbers a close would free
  // for other files meanwhile.
  for (const int fd : *known_locks().lock()) (void)::flock(fd, LOCK_UN);
}

// A copy made under the mutex. It does not follow leases that come or go afterwards.
std::vector<int> CatalogLease::lock_descriptors() {
  const auto known = known_locks().lock();
  return {known->begin(), known->end()};
}

// Compares the file now found at the path with the one held open. If the folder was renamed and
// another put in its place, the path leads to a different lock file, or to none, and the answer is
// false. A failure to read either one also counts as not in place.
bool CatalogLease::is_in_place() const {
  const IoResult<files::Metadata> found = files::stat_path(folder_ / lock_file_name);
  const IoResult<files::Metadata> held = lock_.metadata();
  return found && held && found->id == held->id;
}

}  // namespace vorlen::catalog
