#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/failure.h"
#include "catalog/store/commit_watch.h"
#include "files/dir.h"
#include "files/mounts.h"

namespace vorlen::catalog {

constexpr std::string_view catalog_file_name = "catalog.sqlite";
constexpr std::string_view lock_file_name = ".vorlen-catalog.lock";

// Who holds a library, as its lock file tells.
struct AppIdentity {
  std::string identifier;
  std::string version;
};

struct LeaseError {
  // `not_writable`: this account may not make the lock in the library's folder, which no retry
  // changes. `read_only`: the folder's drive is mounted read-only, which only mounting it again
  // changes.
  enum class Kind { network_volume, disk_unchecked, held, lock_failed, not_writable, read_only };

  Kind kind;
  std::optional<IoError> cause = {};

  // For the user.
  std::string_view message() const;
};

Failure classify(const LeaseError& error);

// SQLite's locks and write-ahead log cannot be trusted on a network volume.
Result<void, LeaseError> require_local_directory(
    const Path& folder, const files::MountTable& table = files::read_mount_table());

// The exclusive hold on a library folder. Every connection to its catalog keeps a share, and the
// lock goes with the last share, or with the process. Two shares are of the same opening of a
// library exactly when they are the same pointer.
class CatalogLease {
 public:
  using Share = std::shared_ptr<const CatalogLease>;

  static Result<Share, LeaseError> acquire(const Path& folder, const AppIdentity& owner);
  // The same for a folder that is already open.
  static Result<Share, LeaseError> acquire_in(const files::Dir& folder, const AppIdentity& owner);

  const files::Dir& dir() const { return dir_; }
  // Without links.
  const Path& folder() const { return folder_; }
  Path catalog_path() const { return folder_ / catalog_file_name; }

  // Whether `folder()` still leads to the folder and the lock that are held.
  bool is_in_place() const;
  // Whether the library's drive still answers. One that went away fails even a sync of the lock
  // file, while what the system keeps of its folders still looks as it was.
  bool drive_answers() const { return lock_.sync().has_value(); }
  // Cancelled when the library is closed or another takes its place. Background work that holds a
  // connection of its own should end then.
  const CancellationToken& closing() const { return closing_; }
  // What every connection that writes to the catalog tells about its commits.
  CommitWatch& commits() const { return *commits_; }
  // Why the lock file does not say who holds the library, when it could not be written. The lock
  // is held all the same: the record only informs, and a full disk must not keep a library shut.
  const std::optional<IoError>& owner_unrecorded() const { return owner_unrecorded_; }

  // How many leases, of any library, this process holds: a program that starts in its place
  // finds each of their locks free once this is 0.
  static std::size_t held_in_process();
  // Lets go of the lock of every lease that this process holds, closing nothing and waiting for
  // nobody, as the process is about to end: one of its threads may be held in the kernel by a
  // drive, and the process, with every file that it has open, is then not gone until the drive
  // answers. Any thread may call it, once; the leases are of no use after it.
  static void let_go_of_every_lock();
  // The descriptors of the locks that `let_go_of_every_lock` lets go of now, for an end that must
  // let go of them where it may take no lock of its own.
  static std::vector<int> lock_descriptors();

 private:
  // Counts a lease from before its lock is taken until after it is let go.
  class Counted {
   public:
    Counted();
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted();
  };

  CatalogLease(files::Dir dir, Path folder, files::File lock, std::optional<IoError> unrecorded)
      : counted_(),
        dir_(std::move(dir)),
        folder_(std::move(folder)),
        lock_(std::move(lock)),
        owner_unrecorded_(std::move(unrecorded)) {}

  // Keeps the lock known to `let_go_of_every_lock` for as long as it is open.
  class Known {
   public:
    explicit Known(int fd);
    Known(const Known&) = delete;
    Known& operator=(const Known&) = delete;
    ~Known();

   private:
    int fd_;
  };

  Counted counted_;  // First, so that it is let go of last.
  files::Dir dir_;
  Path folder_;
  files::File lock_;
  Known known_{lock_.fd()};  // After the lock, so that it is forgotten before the lock is closed.
  std::optional<IoError> owner_unrecorded_;
  CancellationToken closing_;
  std::unique_ptr<CommitWatch> commits_ = std::make_unique<CommitWatch>();
};

}  // namespace vorlen::catalog
