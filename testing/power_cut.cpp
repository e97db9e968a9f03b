/*
 * Simulates a power cut by remembering what was synced and putting the disk back to that. Syncs of
 * ordinary files and folders arrive through an interceptor, which copies the state they make
 * durable; SQLite's files go through a wrapping VFS, which keeps their unsynced changes apart.
 * Both sides share one state under one mutex and one count of syncs. Once the chosen sync is
 * reached, intercepted calls and SQLite's opens, reads, writes, truncates, syncs and deletes fail.
 * Arming takes the first image, and turning the power on again rebuilds the folders and then
 * SQLite's files.
 */
#include "testing/power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "files/interceptor.h"
#include "files/paths.h"

namespace vorlen::testing {
namespace {

namespace fs = std::filesystem;

// Where the files that survive wait while their folders are put back, so that they keep their
// identity. It is inside each root, so on the same file system, and gone again afterwards.
constexpr std::string_view hold_name = ".power-cut-hold";
// The files SQLite keeps beside a database, named after it.
constexpr std::array<std::string_view, 3> sqlite_suffixes = {"-wal", "-shm", "-journal"};

enum class Kind { file, dir, link };

// A file's number is given again once it is removed, so its birth tells the two apart where the
// file system keeps it.
struct Identity {
  // The device and inode numbers, which a rename or a further hard link leaves as they are.
  files::FileId id;
  std::int64_t born_seconds = 0;
  std::uint32_t born_nanos = 0;

  auto operator<=>(const Identity&) const = default;
};

struct Entry {
  Kind kind;
  Identity id;
  std::string target;  // Of a link.
};
using Listing = std::map<std::string, Entry>;

// What a file holds after a cut. Its name is not here: that survives only through the listing of
// its folder.
struct FileImage {
  std::string bytes;
  std::optional<timespec> modified;  // None when the file was never synced.
};

struct Status {
  mode_t mode;
  Identity id;
  timespec modified;
};

Status status_of(const struct statx& status) {
  // Where the file system gives no birth time both parts stay 0, and the identity rests on device
  // and inode alone.
  return {
      status.stx_mode,
      {{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
       (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_sec : 0,
       (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_nsec : 0},
      {status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec},
  };
}

constexpr unsigned wanted = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_BTIME;

// Does not follow a link at the end of the path, so a link is recorded as itself and not as what
// it points to.
std::optional<Status> entry_status(const Path& path) {
  struct statx status{};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, wanted, &status) != 0) {
    return std::nullopt;
  }
  return status_of(status);
}

std::optional<Status> descriptor_status(int fd) {
  struct statx status{};
  if (::statx(fd, "", AT_EMPTY_PATH, wanted, &status) != 0) return std::nullopt;
  return status_of(status);
}

// Sockets, pipes and devices have no kind. `list` leaves them out, so putting a folder back
// removes them.
std::optional<Kind> kind_of(const Status& status) {
  if (S_ISREG(status.mode)) return Kind::file;
  if (S_ISDIR(status.mode)) return Kind::dir;
  if (S_ISLNK(status.mode)) return Kind::link;
  return std::nullopt;
}

// Uses `pread` with its own offset, so that the position of a descriptor belonging to the code
// under test does not move.
std::string read_descriptor(int fd) {
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (count <= 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
    offset += count;
  }
}

// None when the file cannot be opened, which `sqlite_image` takes to mean that it does not exist.
std::optional<std::string> read_file(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes = read_descriptor(fd);
  ::close(fd);
  return bytes;
}

// Makes the file at `path` hold `bytes`, in place, so that it stays the same file.
void overwrite(const Path& path, const std::string& bytes, std::optional<timespec> modified) {
  // There is no O_TRUNC here, as the old content is compared first. A file that already holds the
  // right bytes is not written, which leaves its modification time alone.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot put back " + path.native());
  if (read_descriptor(fd) != bytes) {
    // The write covers the front and the truncation then drops whatever a longer old version had
    // after it.
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot put back " + path.native());
    }
  }
  if (modified) {
    // The first entry is the access time, which is left as it is; only the modification time goes
    // back.
    const std::array<timespec, 2> times = {{{0, UTIME_OMIT}, *modified}};
    ::futimens(fd, times.data());
  }
  ::close(fd);
}

// Both the linking into the hold folder and the linking back out use this name, so it has to
// depend on the identity alone. Device 2049, inode 131 and no birth time give "2049-131-0-0".
std::string held_name(const Identity& id) {
  return std::to_string(id.id.device) + "-" + std::to_string(id.id.inode) + "-" +
         std::to_string(id.born_seconds) + "-" + std::to_string(id.born_nanos);
}

// Compares whole path components: "/a/b/c" and "/a/b" itself are below "/a/b", but "/a/bc" is not.
bool is_below(const Path& path, const Path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// What SQLite wrote to one of its files since the last sync.
struct Write {
  std::int64_t offset;
  std::string bytes;
};
struct Truncate {
  std::int64_t size;
};
using Change = std::variant<Write, Truncate>;

// One SQLite file as a cut would leave it, with the later changes in the order they were made. A
// sync folds `pending` into `durable`; a cut simply drops it.
struct SqliteImage {
  bool known = false;                  // Whether `durable` was read since the power was armed.
  std::optional<std::string> durable;  // None when the file does not exist.
  std::vector<Change> pending;
};

void apply(std::string& bytes, const Change& change) {
  if (const auto* write = std::get_if<Write>(&change)) {
    const auto end = static_cast<std::size_t>(write->offset) + write->bytes.size();
    // A write past the end fills the gap with zeros, as a file does. Writing 4096 bytes at 8192
    // into 4096 bytes grows them to 12288, with zeros from 4096 to 8191.
    if (bytes.size() < end) bytes.resize(end);
    std::memcpy(bytes.data() + write->offset, write->bytes.data(), write->bytes.size());
  } else {
    bytes.resize(static_cast<std::size_t>(std::get<Truncate>(change).size));
  }
}

}  // namespace

// Everything the interceptor and the VFS share. `observe` takes the mutex itself; the other
// methods expect the caller to hold it, and since it is not recursive they must not lock it again.
struct PowerCut::State {
  State();
  ~State();

  // Below the roots, and not one of SQLite's files, which the VFS keeps.
  bool is_watched(const Path& path) const;
  bool is_sqlite_file(const Path& path) const;
  bool is_below_roots(const Path& path) const;
  // Counts a sync of `path` and answers whether the power went at it.
  bool power_goes_at_sync(const Path& path);

  IoResult<void> observe(const files::DiskCall& call);
  void take_image(const Path& folder);
  Listing list(const Path& folder) const;

  void put_back_tree(const Path& root);
  void put_back_folder(const Path& folder, const Listing& durable, const Path& hold);
  void put_back_file(const Path& path, Identity id, const Path& hold);
  void reachable_files(Identity folder, std::set<Identity>& found) const;
  void put_back_sqlite_files();

  SqliteImage& sqlite_image(const std::string& path);

  std::vector<Path> roots;
  mutable std::mutex mutex;
  bool armed = false;
  bool out = false;
  // Which sync takes the power, counted from 1 since arming. With 0 no sync does, because the
  // count is raised before it is compared.
  int cut_at = 0;
  int syncs = 0;
  // Counted by thread and path, so that a test can tell its own syncs from those of background
  // threads.
  std::map<std::pair<std::thread::id, Path>, int> syncs_by_thread;
  std::chrono::milliseconds sqlite_sync_time{0};
  // SQLite syncs within this path wait until it is changed or cleared.
  std::optional<Path> held_syncs;
  bool has_held_sync = false;
  mutable std::condition_variable held_changed;

  // The identity each root had when armed, which is where putting back starts in `folders`.
  std::map<Path, Identity> root_ids;
  // The names each folder durably holds, by the folder's identity. A sync of a folder replaces its
  // listing but not the contents of the files in it.
  std::map<Identity, Listing> folders;
  // The durable contents by identity, apart from the names. A new file that was synced while its
  // folder was not has an entry here but in no listing, so it is lost in a cut.
  std::map<Identity, FileImage> files;

  // Neither arming nor power_on clears this, so a database opened before arming is still kept out
  // of the ordinary images.
  std::set<Path> opened_by_sqlite;
  std::map<std::string, SqliteImage> sqlite_files;

  // The VFS that was the default before this one. It does the real work and becomes the default
  // again at the end.
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  sqlite3_vfs vfs{};
  // Declared last, so that the fields `observe` uses are made before it and destroyed after it.
  files::Interceptor interceptor;
};

namespace {

// A file of SQLite's, with the default VFS's own file after it.
struct CutFile {
  // Has to come first: SQLite holds a pointer to this base, and `cut_file` casts it back to the
  // whole.
  sqlite3_file base;
  PowerCut::State* state;
  std::string path;

  sqlite3_file* real() {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + offset());
  }
  // Rounds the size up so that the real file starts aligned. With an alignment of 16, a size of 40
  // gives (40 + 15) / 16 * 16 = 48.
  static constexpr std::size_t offset() {
    return (sizeof(CutFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
           alignof(std::max_align_t);
  }
};

CutFile& cut_file(sqlite3_file* file) {
  return *reinterpret_cast<CutFile*>(file);
}

bool power_is_out(CutFile& file) {
  const std::lock_guard lock(file.state->mutex);
  return file.state->out;
}

// Closes the real file even when the power is out, or its descriptor and locks would leak. SQLite
// frees the memory itself, so only the destructor runs here.
int cut_close(sqlite3_file* file) {
  CutFile& cut = cut_file(file);
  const int result = cut.real()->pMethods->xClose(cut.real());
  cut.~CutFile();
  return result;
}

int cut_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  CutFile& cut = cut_file(file);
  if (power_is_out(cut)) return SQLITE_IOERR_READ;
  return cut.real()->pMethods->xRead(cut.real(), buffer, amount, offset);
}

// Notes a change before it reaches the disk; false when the power is out.
bool note_change(CutFile& cut, Change change) {
  // The change is noted before the real write because `sqlite_image` may read the file for the
  // first time here, and must find it as it was before.
  PowerCut::State& state = *cut.state;
  const std::lock_guard lock(state.mutex);
  if (state.out) return false;
  if (state.armed && state.is_below_roots(cut.path))
    state.sqlite_image(cut.path).pending.push_back(std::move(change));
  return true;
}

int cut_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  CutFile& cut = cut_file(file);
  const std::string bytes(static_cast<const char*>(buffer), static_cast<std::size_t>(amount));
  if (!note_change(cut, Write{offset, bytes})) return SQLITE_IOERR_WRITE;
  return cut.real()->pMethods->xWrite(cut.real(), buffer, amount, offset);
}

int cut_truncate(sqlite3_file* file, sqlite3_int64 size) {
  CutFile& cut = cut_file(file);
  if (!note_change(cut, Truncate{size})) return SQLITE_IOERR_TRUNCATE;
  return cut.real()->pMethods->xTruncate(cut.real(), size);
}

// Makes the pending changes durable, unless the power goes at this very sync. In that case
// `durable` stays as the previous sync left it and the pending changes are lost.
int cut_sync(sqlite3_file* file, int flags) {
  CutFile& cut = cut_file(file);
  std::chrono::milliseconds slow{0};
  {
    PowerCut::State& state = *cut.state;
    std::unique_lock lock(state.mutex);
    const auto answers = [&] {
      return !state.held_syncs || !files::is_within(cut.path, *state.held_syncs);
    };
    // The flag is set before waiting so that `wait_for_held_sync` can return. Waiting releases the
    // mutex, so other threads can go on, cut the power or lift the hold.
    if (!answers()) {
      state.has_held_sync = true;
      state.held_changed.notify_all();
      state.held_changed.wait(lock, answers);
    }
    slow = state.sqlite_sync_time;
    // Looked at only after the wait, since the power may have gone while this sync was held.
    if (state.out) return SQLITE_IOERR_FSYNC;
    if (state.armed && state.is_below_roots(cut.path)) {
      if (state.power_goes_at_sync(cut.path)) return SQLITE_IOERR_FSYNC;
      SqliteImage& image = state.sqlite_image(cut.path);
      std::string bytes = image.durable.value_or("");
      // Order matters: where two writes overlap the later one wins, and a truncation cuts only
      // what came before it.
      for (const Change& change : image.pending) apply(bytes, change);
      image.durable = std::move(bytes);
      image.pending.clear();
    }
  }
  // Sleeps without the mutex, so that a slow sync holds up its own caller and not every other disk
  // call.
  std::this_thread::sleep_for(slow);
  return cut.real()->pMethods->xSync(cut.real(), flags);
}

int cut_file_size(sqlite3_file* file, sqlite3_int64* size) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xFileSize(cut.real(), size);
}

// Locks are passed on even when the power is out, so that connections can still let go of what
// they hold while closing.
int cut_lock(sqlite3_file* file, int level) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xLock(cut.real(), level);
}

int cut_unlock(sqlite3_file* file, int level) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xUnlock(cut.real(), level);
}

int cut_check_reserved_lock(sqlite3_file* file, int* reserved) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xCheckReservedLock(cut.real(), reserved);
}

int cut_file_control(sqlite3_file* file, int operation, void* argument) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xFileControl(cut.real(), operation, argument);
}

int cut_sector_size(sqlite3_file* file) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xSectorSize(cut.real());
}

// Passes on what the real file promises, so that SQLite chooses the same syncs as it would without
// this VFS.
int cut_device_characteristics(sqlite3_file* file) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xDeviceCharacteristics(cut.real());
}

// Changes to shared memory are not noted; `put_back_sqlite_files` removes the -shm files instead.
int cut_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xShmMap(cut.real(), region, size, extend, mapped);
}

int cut_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xShmLock(cut.real(), offset, count, flags);
}

void cut_shm_barrier(sqlite3_file* file) {
  CutFile& cut = cut_file(file);
  cut.real()->pMethods->xShmBarrier(cut.real());
}

int cut_shm_unmap(sqlite3_file* file, int remove) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xShmUnmap(cut.real(), remove);
}

// Reads through memory maps are only reads, which a cut does not change.
int cut_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  CutFile& cut = cut_file(file);
  if (power_is_out(cut)) {
    *pointer = nullptr;
    // For SQLite a null pointer with SQLITE_OK means that no mapping is available. It then falls
    // back to `xRead`, which reports the error.
    return SQLITE_OK;
  }
  return cut.real()->pMethods->xFetch(cut.real(), offset, amount, pointer);
}

// Passed on after a cut as well, since pages fetched before it still have to be given back.
int cut_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  CutFile& cut = cut_file(file);
  return cut.real()->pMethods->xUnfetch(cut.real(), offset, pointer);
}

// Version 3 covers the shared memory and the fetch methods. They are forwarded unchecked, so the
// default VFS's files must have them too.
constexpr sqlite3_io_methods cut_methods = {
    3,
    cut_close,
    cut_read,
    cut_write,
    cut_truncate,
    cut_sync,
    cut_file_size,
    cut_lock,
    cut_unlock,
    cut_check_reserved_lock,
    cut_file_control,
    cut_sector_size,
    cut_device_characteristics,
    cut_shm_map,
    cut_shm_lock,
    cut_shm_barrier,
    cut_shm_unmap,
    cut_fetch,
    cut_unfetch,
};

PowerCut::State& state_of(sqlite3_vfs* vfs) {
  return *static_cast<PowerCut::State*>(vfs->pAppData);
}

int cut_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  PowerCut::State& state = state_of(vfs);
  // SQLite hands over raw memory of `szOsFile` bytes, so the object is built in place. A temporary
  // file has no name; its empty path is below no root, so its changes and syncs are not recorded.
  auto* cut = new (file) CutFile{{nullptr}, &state, name ? name : ""};
  {
    const std::lock_guard lock(state.mutex);
    if (state.out) {
      cut->~CutFile();
      return SQLITE_CANTOPEN;
    }
    if (name != nullptr) {
      state.opened_by_sqlite.insert(cut->path);
      // A file that the open makes was not there before it.
      if (state.armed && state.is_below_roots(cut->path)) (void)state.sqlite_image(cut->path);
    }
  }
  const int result = state.base->xOpen(state.base, name, cut->real(), flags, out_flags);
  if (result != SQLITE_OK) {
    // SQLite's rule is that a file with methods set must be closed even when its open failed. Here
    // the real file is closed for that reason, while `base.pMethods` is still null, so SQLite does
    // not call `cut_close` on the destroyed object.
    if (cut->real()->pMethods != nullptr) cut->real()->pMethods->xClose(cut->real());
    cut->~CutFile();
    return result;
  }
  cut->base.pMethods = &cut_methods;
  return SQLITE_OK;
}

int cut_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  PowerCut::State& state = state_of(vfs);
  {
    const std::lock_guard lock(state.mutex);
    if (state.out) return SQLITE_IOERR_DELETE;
    if (state.armed && state.is_below_roots(name)) {
      SqliteImage& image = state.sqlite_image(name);
      // A deletion counts as durable at once, whatever `sync_folder` says, and takes the unsynced
      // changes with it.
      image.durable.reset();
      image.pending.clear();
    }
  }
  return state.base->xDelete(state.base, name, sync_folder);
}

// This and the calls below hand on `base` rather than `vfs`, because the real functions look up
// their own data in the VFS they are given.
int cut_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xAccess(base, name, flags, result);
}

int cut_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xFullPathname(base, name, size, out);
}

void* cut_dl_open(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xDlOpen(base, name);
}

void cut_dl_error(sqlite3_vfs* vfs, int size, char* message) {
  sqlite3_vfs* base = state_of(vfs).base;
  base->xDlError(base, size, message);
}

void (*cut_dl_sym(sqlite3_vfs* vfs, void* library, const char* symbol))() {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xDlSym(base, library, symbol);
}

void cut_dl_close(sqlite3_vfs* vfs, void* library) {
  sqlite3_vfs* base = state_of(vfs).base;
  base->xDlClose(base, library);
}

int cut_randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xRandomness(base, size, out);
}

int cut_sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xSleep(base, microseconds);
}

int cut_current_time(sqlite3_vfs* vfs, double* now) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xCurrentTime(base, now);
}

int cut_last_error(sqlite3_vfs* vfs, int size, char* message) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xGetLastError(base, size, message);
}

int cut_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  sqlite3_vfs* base = state_of(vfs).base;
  return base->xCurrentTimeInt64(base, now);
}

}  // namespace

PowerCut::State::State()
    : interceptor([this](const files::DiskCall& call) { return observe(call); }) {
  // Version 2 is the first with `xCurrentTimeInt64`, which is forwarded below.
  if (base == nullptr || base->iVersion < 2) throw std::runtime_error("no default SQLite VFS");
  vfs = {
      .iVersion = 2,
      .szOsFile = static_cast<int>(CutFile::offset()) + base->szOsFile,
      .mxPathname = base->mxPathname,
      .pNext = nullptr,
      .zName = "vorlen-power-cut",
      .pAppData = this,
      .xOpen = cut_open,
      .xDelete = cut_delete,
      .xAccess = cut_access,
      .xFullPathname = cut_full_pathname,
      .xDlOpen = cut_dl_open,
      .xDlError = cut_dl_error,
      .xDlSym = cut_dl_sym,
      .xDlClose = cut_dl_close,
      .xRandomness = cut_randomness,
      .xSleep = cut_sleep,
      .xCurrentTime = cut_current_time,
      .xGetLastError = cut_last_error,
      .xCurrentTimeInt64 = cut_current_time_int64,
  };
  // The 1 makes it the default, so that connections opened from now on pass through it without
  // asking. Those opened earlier keep their old VFS and are not seen.
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("no power-cut VFS");
}

// SQLite keeps a pointer to the VFS in each connection, so connections opened through it must be
// closed before this runs.
PowerCut::State::~State() {
  sqlite3_vfs_unregister(&vfs);
  sqlite3_vfs_register(base, 1);
}

bool PowerCut::State::is_below_roots(const Path& path) const {
  return std::ranges::any_of(roots, [&](const Path& root) { return is_below(path, root); });
}

// Also knows the companions SQLite has not opened itself: "a.db-wal" loses its suffix and matches
// if "a.db" was opened.
bool PowerCut::State::is_sqlite_file(const Path& path) const {
  if (opened_by_sqlite.contains(path)) return true;
  const std::string& whole = path.native();
  return std::ranges::any_of(sqlite_suffixes, [&](std::string_view suffix) {
    return whole.ends_with(suffix) &&
           opened_by_sqlite.contains(Path(whole.substr(0, whole.size() - suffix.size())));
  });
}

bool PowerCut::State::is_watched(const Path& path) const {
  return is_below_roots(path) && !is_sqlite_file(path);
}

bool PowerCut::State::power_goes_at_sync(const Path& path) {
  ++syncs;
  ++syncs_by_thread[{std::this_thread::get_id(), path}];
  // Once out, it stays out until `power_on` or the next `arm`.
  if (syncs == cut_at) out = true;
  return out;
}

// The first use since arming reads the file from disk, and what it holds then counts as durable.
// So callers come here before they let a change through.
SqliteImage& PowerCut::State::sqlite_image(const std::string& path) {
  SqliteImage& image = sqlite_files[path];
  if (!image.known) {
    image = {.known = true, .durable = read_file(path), .pending = {}};
  }
  return image;
}

IoResult<void> PowerCut::State::observe(const files::DiskCall& call) {
  const std::lock_guard lock(mutex);
  if (out) return fail(IoError::from_errno(EIO));
  // With the power on, only syncs matter: other calls pass, and their effect is durable only once
  // a sync records it.
  if (!armed || call.op != files::DiskOp::sync) return {};
  const std::optional<Status> status = descriptor_status(call.fd);
  if (!status) return {};
  Path path = call.path();
  // Linux adds this to the name behind a descriptor once its file is unlinked. Without removing
  // it, a deleted SQLite file would not be recognised as one.
  if (path.native().ends_with(" (deleted)")) {
    path = path.native().substr(0, path.native().size() - std::string_view(" (deleted)").size());
  }
  if (!is_watched(path)) return {};
  // Returns before anything is recorded, so the fatal sync leaves the images as they were.
  if (power_goes_at_sync(path)) return fail(IoError::from_errno(EIO));
  if (S_ISDIR(status->mode)) {
    folders[status->id] = list(path);
  } else if (S_ISREG(status->mode)) {
    files[status->id] = {read_descriptor(call.fd), status->modified};
  }
  return {};
}

Listing PowerCut::State::list(const Path& folder) const {
  Listing listing;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().native();
    if (name == hold_name || is_sqlite_file(entry.path())) continue;
    const std::optional<Status> status = entry_status(entry.path());
    const std::optional<Kind> kind = status ? kind_of(*status) : std::nullopt;
    if (!kind) continue;
    std::string target;
    if (*kind == Kind::link) target = fs::read_symlink(entry.path(), ignored).native();
    listing.emplace(name, Entry{*kind, status->id, std::move(target)});
  }
  return listing;
}

// Takes everything on disk as durable, folder by folder. A file with several hard links is read
// once, as they share an identity.
void PowerCut::State::take_image(const Path& folder) {
  const std::optional<Status> status = entry_status(folder);
  if (!status) return;
  const Listing listing = list(folder);
  folders[status->id] = listing;
  for (const auto& [name, entry] : listing) {
    if (entry.kind == Kind::dir) {
      take_image(folder / name);
    } else if (entry.kind == Kind::file && !files.contains(entry.id)) {
      const std::optional<Status> file = entry_status(folder / name);
      files[entry.id] = {read_file(folder / name).value_or(""),
                         file ? std::optional(file->modified) : std::nullopt};
    }
  }
}

// Collects the files that some durable listing still names, starting from `folder`. A folder
// without a listing adds nothing.
void PowerCut::State::reachable_files(Identity folder, std::set<Identity>& found) const {
  const auto listing = folders.find(folder);
  if (listing == folders.end()) return;
  for (const auto& [name, entry] : listing->second) {
    if (entry.kind == Kind::file) found.insert(entry.id);
    if (entry.kind == Kind::dir) reachable_files(entry.id, found);
  }
}

void PowerCut::State::put_back_tree(const Path& root) {
  // Files are first linked into the hold folder and the tree is rebuilt afterwards, because
  // rebuilding removes names and a file without a name would be gone. Take a file renamed from "a"
  // to "b" with no folder sync: it is held, "b" is removed, and "a" is linked to the same file
  // again.
  std::set<Identity> needed;
  reachable_files(root_ids.at(root), needed);
  const Path hold = root / hold_name;
  fs::create_directory(hold);
  std::error_code ignored;
  for (auto walk = fs::recursive_directory_iterator(root, ignored);
       walk != fs::recursive_directory_iterator(); walk.increment(ignored)) {
    const Path& path = walk->path();
    if (path.filename() == hold_name) {
      // Otherwise the walk would go through the links it is making.
      walk.disable_recursion_pending();
      continue;
    }
    const std::optional<Status> status = entry_status(path);
    if (!status || !S_ISREG(status->mode) || is_sqlite_file(path)) continue;
    // A second hard link finds the held name taken, and that failure does no harm. A file deleted
    // since its last sync is not found here and is made anew by `overwrite`.
    if (needed.contains(status->id)) {
      (void)::link(path.c_str(), (hold / held_name(status->id)).c_str());
    }
  }
  put_back_folder(root, folders.at(root_ids.at(root)), hold);
  fs::remove_all(hold);
}

void PowerCut::State::put_back_folder(const Path& folder, const Listing& durable,
                                      const Path& hold) {
  std::error_code ignored;
  // Gathered before anything is removed, so that the iterator does not run over a changing folder.
  std::vector<Path> present;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    present.push_back(entry.path());
  }
  for (const Path& path : present) {
    const std::string name = path.filename().native();
    if (path == hold || is_sqlite_file(path)) continue;
    const auto kept = durable.find(name);
    const std::optional<Status> status = entry_status(path);
    // A name that now has another kind goes as well, or the folder or link due there could not be
    // made.
    if (kept == durable.end() || !status || kind_of(*status) != kept->second.kind) {
      fs::remove_all(path);
    }
  }
  for (const auto& [name, entry] : durable) {
    const Path path = folder / name;
    if (is_sqlite_file(path)) continue;
    switch (entry.kind) {
      case Kind::dir: {
        fs::create_directory(path);
        const auto listing = folders.find(entry.id);
        // A folder whose name was synced but which was never synced itself has no listing, and
        // comes back empty but for SQLite's files.
        put_back_folder(path, listing == folders.end() ? Listing() : listing->second, hold);
        break;
      }
      case Kind::link:
        // Reading a missing link gives an empty path, which differs from the target, so the link
        // is made.
        if (fs::read_symlink(path, ignored).native() != entry.target) {
          fs::remove(path, ignored);
          fs::create_symlink(entry.target, path);
        }
        break;
      case Kind::file: put_back_file(path, entry.id, hold); break;
    }
  }
}

void PowerCut::State::put_back_file(const Path& path, Identity id, const Path& hold) {
  const std::optional<Status> status = entry_status(path);
  // The name may be missing or belong to another file, as after a replacing rename. Then the held
  // file takes it over before its contents are put back.
  if (!status || status->id != id) {
    if (status) fs::remove(path);
    (void)::link((hold / held_name(id)).c_str(), path.c_str());
  }
  const auto image = files.find(id);
  // A file that was listed but never synced comes back empty, as after a real cut.
  overwrite(path, image == files.end() ? std::string() : image->second.bytes,
            image == files.end() ? std::nullopt : image->second.modified);
}

// Runs after the folders are back, since `overwrite` can make a missing file but not its folder.
// Changes still pending are left out.
void PowerCut::State::put_back_sqlite_files() {
  for (const auto& [path, image] : sqlite_files) {
    if (!image.known) continue;
    if (image.durable) {
      overwrite(path, *image.durable, std::nullopt);
    } else {
      ::unlink(path.c_str());
    }
  }
  // Rebuilt from the log by the next connection, as after any crash.
  for (const Path& path : opened_by_sqlite) ::unlink((path.native() + "-shm").c_str());
}

PowerCut::PowerCut() : state_(std::make_unique<State>()) {}

PowerCut::~PowerCut() = default;

void PowerCut::arm(std::vector<Path> roots, int sync_point) {
  const std::lock_guard lock(state_->mutex);
  State& state = *state_;
  state.roots.clear();
  // Resolves links, so that roots compare equal to the real paths the disk calls report. Throws if
  // a root does not exist.
  for (const Path& root : roots) state.roots.push_back(fs::canonical(root));
  state.folders.clear();
  state.files.clear();
  state.root_ids.clear();
  state.sqlite_files.clear();
  for (const Path& root : state.roots) {
    const std::optional<Status> status = entry_status(root);
    if (!status) throw std::runtime_error("no folder " + root.native());
    state.root_ids[root] = status->id;
    state.take_image(root);
  }
  state.armed = true;
  state.out = false;
  state.cut_at = sync_point;
  state.syncs = 0;
  state.syncs_by_thread.clear();
}

void PowerCut::slow_sqlite_syncs(std::chrono::milliseconds each) {
  const std::lock_guard lock(state_->mutex);
  state_->sqlite_sync_time = each;
}

// None lets the waiting syncs go on. Call this before `wait_for_held_sync`, as it forgets any sync
// held earlier.
void PowerCut::hold_sqlite_syncs(std::optional<Path> below) {
  const std::lock_guard lock(state_->mutex);
  state_->held_syncs = std::move(below);
  state_->has_held_sync = false;
  state_->held_changed.notify_all();
}

void PowerCut::wait_for_held_sync() const {
  std::unique_lock lock(state_->mutex);
  state_->held_changed.wait(lock, [&] { return state_->has_held_sync; });
}

int PowerCut::syncs() const {
  const std::lock_guard lock(state_->mutex);
  return state_->syncs;
}

int PowerCut::syncs_on_this_thread(const Path& path) const {
  const std::lock_guard lock(state_->mutex);
  const auto found =
      state_->syncs_by_thread.find({std::this_thread::get_id(), fs::canonical(path)});
  return found == state_->syncs_by_thread.end() ? 0 : found->second;
}

bool PowerCut::out() const {
  const std::lock_guard lock(state_->mutex);
  return state_->out;
}

void PowerCut::cut() {
  const std::lock_guard lock(state_->mutex);
  // Without arming there is no image to go back to, so the call does nothing.
  if (state_->armed) state_->out = true;
}

void PowerCut::power_on() {
  const std::lock_guard lock(state_->mutex);
  State& state = *state_;
  // If the power never went, the disk stays as it is and the watching just ends. Otherwise the
  // mutex is held throughout, so intercepted calls from other threads wait until the disk is whole
  // again.
  if (state.out) {
    for (const Path& root : state.roots) state.put_back_tree(root);
    state.put_back_sqlite_files();
  }
  state.armed = false;
  state.out = false;
  state.sqlite_files.clear();
}

}  // namespace vorlen::testing
