/*
 * Makes chosen SQLite reads wait until a test lets them go. It registers a copy of the default VFS
 * whose `held_open` puts a HeldFile in front of each real file; reads pass through `hold_read`,
 * which blocks in `HeldReads::hold`, and closes can be held too. A setting without a query holds
 * every read of the databases and logs in its folder; one with a query holds only database reads
 * on a thread that is running it, as `traced` notes. The HeldReads object must outlive the
 * connections opened through it, because the callbacks use `held`.
 */
#include "testing/driver/held_reads.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "files/paths.h"

namespace vorlen::driver {
namespace {

HeldReads* held = nullptr;
sqlite3_vfs* base_vfs = nullptr;
// The statement that this thread runs now, when it is the one whose reads are held.
thread_local const void* held_statement = nullptr;

// A file of SQLite's, with the default VFS's own file after it.
struct HeldFile {
  // Must stay the first member: SQLite sees only this part, and `held_file` casts its pointer back
  // to the whole.
  sqlite3_file base;
  std::string path;
  bool main = false;      // The database itself, not its log or a journal.
  bool log = false;       // Its write-ahead log.
  bool writes = false;    // Holds the log's write lock: its connection is in a write.
  bool waited = false;    // One of its reads was held.
  bool has_read = false;  // The first read of the database is its connection's opening.

  // Rounds up so that the real file starts at an address fit for any type: a size of 56 with an
  // alignment of 16 gives 71 / 16 = 4, so 64.
  static constexpr std::size_t offset() {
    return (sizeof(HeldFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
           alignof(std::max_align_t);
  }
  sqlite3_file* real() {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + offset());
  }
};

HeldFile& held_file(sqlite3_file* file) {
  return *reinterpret_cast<HeldFile*>(file);
}

sqlite3_file* real(sqlite3_file* file) {
  return held_file(file).real();
}

int held_close(sqlite3_file* file) {
  HeldFile& own = held_file(file);
  // The wait comes before the real close, so the file is still open while it lasts.
  if (own.waited || (own.main && held->holds_every_read(own.path))) held->hold_close();
  const int result = own.real()->pMethods->xClose(own.real());
  // SQLite owns the memory and only frees it, so the string has to be destroyed by hand.
  own.~HeldFile();
  return result;
}

// Waits while a read of `own` is to be held.
void hold_read(HeldFile& own) {
  const bool opening = own.main && !std::exchange(own.has_read, true);
  // For a query only reads of the database itself count. A connection that holds the write lock is
  // let through here, but not where every read is held.
  const bool held_query = own.main && !own.writes && held_statement != nullptr;
  if (!held_query && !((own.main || own.log) && held->holds_every_read(own.path))) return;
  own.waited = true;
  held->hold(own.path, opening);
}

int held_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  HeldFile& own = held_file(file);
  hold_read(own);
  return own.real()->pMethods->xRead(own.real(), buffer, amount, offset);
}

int held_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int held_truncate(sqlite3_file* file, sqlite3_int64 size) {
  return real(file)->pMethods->xTruncate(real(file), size);
}

int held_sync(sqlite3_file* file, int flags) {
  return real(file)->pMethods->xSync(real(file), flags);
}

int held_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real(file)->pMethods->xFileSize(real(file), size);
}

int held_lock(sqlite3_file* file, int level) {
  return real(file)->pMethods->xLock(real(file), level);
}

int held_unlock(sqlite3_file* file, int level) {
  return real(file)->pMethods->xUnlock(real(file), level);
}

int held_check_reserved_lock(sqlite3_file* file, int* reserved) {
  return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
}

int held_file_control(sqlite3_file* file, int operation, void* argument) {
  return real(file)->pMethods->xFileControl(real(file), operation, argument);
}

int held_sector_size(sqlite3_file* file) {
  return real(file)->pMethods->xSectorSize(real(file));
}

int held_device_characteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int held_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, mapped);
}

int held_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  const int result = real(file)->pMethods->xShmLock(real(file), offset, count, flags);
  // The first of the index's locks is the one that a writer takes.
  if (offset == 0 && result == SQLITE_OK && (flags & SQLITE_SHM_EXCLUSIVE) != 0) {
    // An exclusive lock sets it and the exclusive unlock clears it; a refused lock changes
    // nothing.
    held_file(file).writes = (flags & SQLITE_SHM_LOCK) != 0;
  }
  return result;
}

void held_shm_barrier(sqlite3_file* file) {
  real(file)->pMethods->xShmBarrier(real(file));
}

int held_shm_unmap(sqlite3_file* file, int remove) {
  return real(file)->pMethods->xShmUnmap(real(file), remove);
}

// A read through a memory map waits as any other read does.
int held_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  HeldFile& own = held_file(file);
  hold_read(own);
  return own.real()->pMethods->xFetch(own.real(), offset, amount, pointer);
}

int held_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
}

// Positional, so the order must be that of sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory and fetch entries are there. They are passed on unchecked, so the default VFS's
// files need to have them.
constexpr sqlite3_io_methods held_methods = {
    3,
    held_close,
    held_read,
    held_write,
    held_truncate,
    held_sync,
    held_file_size,
    held_lock,
    held_unlock,
    held_check_reserved_lock,
    held_file_control,
    held_sector_size,
    held_device_characteristics,
    held_shm_map,
    held_shm_lock,
    held_shm_barrier,
    held_shm_unmap,
    held_fetch,
    held_unfetch,
};

int held_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  // `file` points to szOsFile bytes that SQLite has allocated. A temporary file may have no name;
  // its empty path is never held.
  auto* own = new (file) HeldFile{{nullptr}, name ? name : ""};
  const int result = base_vfs->xOpen(base_vfs, name, own->real(), flags, out_flags);
  if (result != SQLITE_OK) {
    // SQLite does not close our file after a failed open, as its `pMethods` is still null, so a
    // real file that wants closing is closed here.
    if (own->real()->pMethods != nullptr) own->real()->pMethods->xClose(own->real());
    own->~HeldFile();
    return result;
  }
  own->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  own->log = (flags & SQLITE_OPEN_WAL) != 0;
  own->base.pMethods = &held_methods;
  return SQLITE_OK;
}

// Notes on this thread which statement runs now, from its start to its end, so that its reads are
// held when it is the query.
int traced(unsigned event, void*, void* statement, void* detail) {
  if (held == nullptr) return 0;
  if (event == SQLITE_TRACE_STMT) {
    auto* const running = static_cast<sqlite3_stmt*>(statement);
    const char* file = sqlite3_db_filename(sqlite3_db_handle(running), "main");
    if (held->is_held_query(file, static_cast<const char*>(detail))) held_statement = running;
  } else if (event == SQLITE_TRACE_PROFILE && held_statement == statement) {
    // Another statement that ends on this thread meanwhile does not get here, so the query's
    // remaining reads stay held.
    held_statement = nullptr;
  }
  return 0;
}

int trace_every_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  // SQLite runs this for each new connection. A connection has one trace callback, so setting
  // another on it would end the holding by query.
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, traced, nullptr);
  return SQLITE_OK;
}

}  // namespace

HeldReads::HeldReads() : base_(sqlite3_vfs_find(nullptr)) {
  if (held != nullptr || base_ == nullptr) throw std::logic_error("one held-reads VFS at a time");
  // Set before the VFS is registered, since another thread may open a file through it at once.
  held = this;
  base_vfs = base_;
  // The default VFS's own calls, but for the opening of a file, which wraps it.
  vfs_ = std::make_unique<sqlite3_vfs>(*base_);
  vfs_->szOsFile = static_cast<int>(HeldFile::offset()) + base_->szOsFile;
  vfs_->pNext = nullptr;
  vfs_->zName = "vorlen-held-reads";
  vfs_->xOpen = held_open;
  if (sqlite3_vfs_register(vfs_.get(), 1) != SQLITE_OK) throw std::runtime_error("no VFS");
  // A function pointer of the kind that SQLite takes for an extension.
  if (sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_every_connection)) != SQLITE_OK) {
    throw std::runtime_error("no statements traced");
  }
}

// Lets the waiting reads and closes go first, then takes the hooks out, and clears `held` last, as
// the callbacks use it until then.
HeldReads::~HeldReads() {
  set(std::nullopt);
  hold_closes(false);
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace_every_connection));
  sqlite3_vfs_unregister(vfs_.get());
  sqlite3_vfs_register(base_, 1);
  held = nullptr;
}

void HeldReads::set(std::optional<Setting> setting) {
  {
    auto state = state_.lock();
    state->setting = std::move(setting);
    // Tells the reads held under the earlier setting that it is over. A read that goes on being
    // held does not set the flags below again.
    ++state->generation;
    state->has_reader = false;
    state->has_opener = false;
  }
  changed_.notify_all();
}

// A read held before this call counts too, since the flag stays until the next `set`.
bool HeldReads::wait_for_reader(std::chrono::seconds limit) {
  auto state = state_.lock();
  return state.wait_for(changed_, limit, [&] { return state->has_reader; });
}

bool HeldReads::wait_for_opener(std::chrono::seconds limit) {
  auto state = state_.lock();
  return state.wait_for(changed_, limit, [&] { return state->has_opener; });
}

bool HeldReads::is_held_query(const char* path, const char* sql) {
  if (path == nullptr || sql == nullptr) return false;
  const auto state = state_.lock();
  return state->setting && !state->setting->query.empty() &&
         std::string_view(sql).find(state->setting->query) != std::string::npos &&
         files::is_within(Path(path), state->setting->folder);
}

bool HeldReads::holds_every_read(const std::string& path) {
  const auto state = state_.lock();
  return state->setting && state->setting->query.empty() && !path.empty() &&
         files::is_within(Path(path), state->setting->folder);
}

void HeldReads::hold(const std::string& path, bool opening) {
  std::uint64_t generation = 0;
  {
    auto state = state_.lock();
    // Asked again under the lock, since the setting may have changed after `hold_read` looked.
    if (!state->setting || path.empty() || !files::is_within(Path(path), state->setting->folder)) {
      return;
    }
    state->has_reader = true;
    state->has_opener = state->has_opener || opening;
    generation = state->generation;
  }
  changed_.notify_all();
  // A setting that holds every read there keeps holding a read held before it.
  auto state = state_.lock();
  // A read held at generation 4 waits until `set` makes it 5. It is then released, unless the new
  // setting has no query and covers the file, in which case it waits for a later one.
  state.wait(changed_, [&] {
    return state->generation != generation &&
           !(state->setting && state->setting->query.empty() &&
             files::is_within(Path(path), state->setting->folder));
  });
}

// The parameter hides the global `held` in here. Either value forgets the closer seen before, so
// `wait_for_closer` counts only those that come after.
void HeldReads::hold_closes(bool held) {
  {
    auto state = state_.lock();
    state->closes_held = held;
    state->has_closer = false;
  }
  changed_.notify_all();
}

bool HeldReads::wait_for_closer(std::chrono::seconds limit) {
  auto state = state_.lock();
  return state.wait_for(changed_, limit, [&] { return state->has_closer; });
}

void HeldReads::hold_close() {
  {
    auto state = state_.lock();
    if (!state->closes_held) return;
    state->has_closer = true;
  }
  changed_.notify_all();
  auto state = state_.lock();
  // A call of `set` wakes this wait but does not end it; only `hold_closes(false)` does.
  state.wait(changed_, [&] { return !state->closes_held; });
}

}  // namespace vorlen::driver
