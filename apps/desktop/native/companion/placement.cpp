#include "native/companion/placement.h"

#include <algorithm>
#include <condition_variable>
#include <deque>

#include "base/json/codec.h"
#include "base/log.h"
#include "base/thread.h"
#include "catalog/roots/roots.h"
#include "files/drive.h"
#include "files/locations.h"
#include "import/copy/phone.h"
#include "import/stored_paths.h"
#include "native/telemetry/capture.h"

namespace vorlen::companion_ipc {

struct PendingRoot::Opening {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<files::SourceResult<files::Dir>> opened;
};

namespace {

namespace phone = import::copy::phone;
namespace placement = catalog::phone_placement;

std::string retry_key(std::string_view shoot) {
  return "phone_place.retry." + std::string(shoot);
}

SqlResult<void> set_setting(sqlite::Connection& db, const std::string& key, std::string_view word) {
  TRY(db.execute(
      "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
      key, json::to_text(json::Value(std::string(word)))));
  return {};
}

// Why a shoot's placement stopped for now, for the user to see.
void record_failure(sqlite::Connection& db, std::string_view shoot, std::string_view why) {
  log_line("companion: placing a phone shoot stopped: {}", why);
  if (!set_setting(db, retry_key(shoot), why)) {
    log_line("companion: the failure of a placement could not be recorded");
  }
}

std::string_view failure_word(const phone::PhoneCopyError& error) {
  using Kind = phone::PhoneCopyError::Kind;
  switch (error.kind) {
    case Kind::content_mismatch: return "The photo arrived damaged.";
    case Kind::placed_mismatch: return "A placed photo was changed or removed.";
    case Kind::too_large: return "A photo is too large.";
    case Kind::bad_name: return "A photo has no usable name in the folder.";
    case Kind::temp_unsafe: return "A partial file in the folder could not be removed safely.";
    case Kind::database: return "The library could not be written.";
    case Kind::io: break;
  }
  return "The folder could not be written.";
}

struct Destination {
  files::VerifiedLocation location;
  std::int64_t root_id = 0;
  std::string root_path;  // As the library stores it.
  Path beneath;           // The folder's place below the root; empty at the root itself.
};

// The root that holds the folder: the library's own, or one made for it.
struct Holder {
  std::int64_t id = 0;
  std::string path;
  Path beneath;
};

// The round's connection, taken again where the placement let it go; none once the library has
// been left.
sqlite::Connection* connection(const PlacementEnv& env) {
  if (!env.db && env.again) env.db = env.again();
  return env.db ? &*env.db : nullptr;
}

// The root of `roots` that holds the folder, each looked at through its drive within the limit of a
// look: one whose drive does not answer is judged by its stored path, as one whose drive is away.
std::optional<Holder> root_holding(std::span<const catalog::Root> roots, const Path& folder) {
  for (const catalog::Root& root : roots) {
    const std::optional<IoResult<Path>> looked = catalog::look_at_root(
        root, [stored = Path(root.path)] { return files::canonical(stored); });
    if (looked && !*looked) continue;
    const Path at = looked ? **looked : Path(root.path);
    if (at == folder) return Holder{root.id, root.path, {}};
    const Path beneath = folder.lexically_relative(at);
    if (!beneath.empty() && beneath != "." && *beneath.begin() != "..") {
      return Holder{root.id, root.path, beneath};
    }
  }
  return std::nullopt;
}

// What the placement reads of the library before it looks at any folder.
struct Known {
  files::PinnedLocation pinned;
  std::vector<catalog::Root> roots;
  std::vector<catalog::Root> own_roots;  // Without those that only stand for the cloud.
};

std::optional<Known> known_of(sqlite::Connection& db, std::string_view shoot) {
  const auto pinned_json = placement::pinned_destination(db, shoot);
  auto roots = catalog::list_roots(db);
  const auto cloud_roots = db.all<std::int64_t>("SELECT root_id FROM phone_cloud_roots");
  if (!pinned_json || !roots || !cloud_roots) {
    record_failure(db, shoot, "The library could not be read.");
    return std::nullopt;
  }
  auto pinned = json::read<files::PinnedLocation>(*pinned_json);
  if (!pinned) {
    record_failure(db, shoot, "The folder for the photos is not known.");
    return std::nullopt;
  }
  Known known{.pinned = std::move(*pinned), .roots = std::move(*roots)};
  for (const catalog::Root& root : known.roots) {
    if (std::ranges::find(*cloud_roots, root.id) == cloud_roots->end())
      known.own_roots.push_back(root);
  }
  return known;
}

// What a folder outside the library's roots is, as the catalog records a root's folder.
struct FolderIdentity {
  bool apart = true;  // Neither one of the library's roots reached another way, nor in one.
  std::optional<files::SourceIdentity> own;
};

// Read through the folder's drive, with no connection of the library held; nothing when the drive
// gives nothing for the patience of a chosen folder, and the placement is tried again later. A
// read given up on ends by itself and is thrown away. A root whose drive is known not to answer is
// judged by its path alone.
std::optional<FolderIdentity> identity_of(const Path& folder, std::vector<catalog::Root> roots) {
  return catalog::read_chosen_folder(folder, [folder, roots = std::move(roots)] {
    const auto answers = [](const catalog::Root& root) {
      return files::drive_of(Path(root.path))->is_answering();
    };
    return FolderIdentity{catalog::check_root_identity(folder, roots, answers).has_value(),
                          files::SourceIdentity::of_path(folder).ok()};
  });
}

std::optional<Destination> destination_of(const PlacementEnv& env, std::string_view shoot) {
  sqlite::Connection* db = connection(env);
  if (db == nullptr) return std::nullopt;
  const std::optional<Known> known = known_of(*db, shoot);
  if (!known) return std::nullopt;

  // The folders are looked at with no connection of the library held, so that a drive that does
  // not answer keeps the library from nobody, nor from being opened again meanwhile.
  env.db.reset();
  std::optional<files::LocationResult<files::VerifiedLocation>> verified =
      files::verify_location_within(files::location_look_limit, known->pinned);
  std::optional<Holder> held;
  std::optional<FolderIdentity> identity = FolderIdentity{};
  if (verified && *verified) {
    held = root_holding(known->own_roots, (*verified)->path);
    if (!held) identity = identity_of((*verified)->path, known->roots);
  }
  db = connection(env);
  if (db == nullptr) return std::nullopt;
  if (!verified || !identity) {
    record_failure(*db, shoot, "The folder for the photos does not answer.");
    return std::nullopt;
  }
  if (!*verified) {
    record_failure(*db, shoot, "The folder for the photos is not there.");
    return std::nullopt;
  }
  files::VerifiedLocation& location = **verified;
  if (held) return Destination{std::move(location), held->id, held->path, held->beneath};

  // A folder outside the library's roots becomes a root of its own, unless it is one of them, or
  // lies in one, reached by another path.
  if (!identity->apart) {
    record_failure(*db, shoot,
                   "The folder for the photos is a folder of this library reached another way. "
                   "Choose it where the library has it.");
    return std::nullopt;
  }
  const auto added = catalog::add_root_in(*db, location.path, catalog::RootKind::library,
                                          location.path.filename().native(), identity->own);
  if (!added) {
    record_failure(*db, shoot, "The folder cannot hold photos of this library.");
    return std::nullopt;
  }
  const auto uid = placement::root_uid(*db, *added);
  if (!uid) {
    record_failure(*db, shoot, "The library could not be read.");
    return std::nullopt;
  }
  env.pending.add({*added, *uid, location.path}, env.opening, env.clock.now());
  std::string path = location.path.native();
  return Destination{std::move(location), *added, std::move(path), {}};
}

// The photo now stands for the placed file.
catalog::companion::CompanionResult<void> link(sqlite::Connection& db, const Destination& to,
                                               std::string_view photo, std::string_view name) {
  const std::string rel =
      import::StoredPaths(to.root_path).stored_rel((to.beneath / std::string(name)).native());
  return placement::link_placed(db, photo, to.root_id, rel, name);
}

// Hands the original to the placement as the cloud sends it, holding only a few pieces at a time.
class Stream {
 public:
  static constexpr std::size_t most_held = 8 * 1024 * 1024;

  Stream(companion_cloud::HttpCloud& cloud, std::string_view library, std::string_view hash) {
    auto thread = Thread::spawn("original", [this, &cloud, library = std::string(library),
                                             hash = std::string(hash)] {
      auto received = cloud.original(library, hash, [this](ByteView piece) { return put(piece); });
      const std::scoped_lock lock(mutex_);
      result_ = std::move(received);
      changed_.notify_all();
    });
    if (thread) {
      thread_ = std::move(*thread);
    } else {
      result_ = fail(catalog::companion_job::CloudFailure::offline);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { (void)finish(); }

  phone::Body body() {
    return [this](std::span<std::uint8_t> buffer) -> IoResult<std::size_t> {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !pieces_.empty() || result_.has_value(); });
      if (pieces_.empty()) {
        if (*result_ && **result_ == companion_cloud::Original::received) return 0;
        broke_off_ = true;
        return fail(IoError{IoErrorKind::other, "the download of the original stopped"});
      }
      Bytes& front = pieces_.front();
      const std::size_t count = std::min(buffer.size(), front.size() - offset_);
      std::copy_n(front.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
      offset_ += count;
      held_ -= count;
      if (offset_ == front.size()) {
        pieces_.pop_front();
        offset_ = 0;
      }
      changed_.notify_all();
      return count;
    };
  }

  // Stops the download if it still runs, and answers what it came to.
  companion_cloud::CloudResult<companion_cloud::Original> finish() {
    {
      const std::scoped_lock lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    }
    thread_.join();
    const std::scoped_lock lock(mutex_);
    return *result_;
  }

  // Whether the placement ended because the download did.
  bool broke_off() const { return broke_off_; }

 private:
  bool put(ByteView piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || held_ < most_held; });
    if (stopped_) return false;
    pieces_.emplace_back(piece.begin(), piece.end());
    held_ += piece.size();
    changed_.notify_all();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> pieces_;
  std::size_t offset_ = 0;  // Into the first piece.
  std::size_t held_ = 0;
  bool stopped_ = false;
  bool broke_off_ = false;
  std::optional<companion_cloud::CloudResult<companion_cloud::Original>> result_;
  Thread thread_;
};

enum class Placed { placed, stopped, gone };

// Notes why the shoot stopped, unless the library has been left meanwhile.
void note_failure(const PlacementEnv& env, std::string_view shoot, std::string_view why) {
  if (sqlite::Connection* db = connection(env)) record_failure(*db, shoot, why);
}

Placed place_photo(const PlacementEnv& env, const Destination& to, std::string_view shoot,
                   std::string_view photo, std::string_view filename, std::string_view hash) {
  sqlite::Connection* db = connection(env);
  if (db == nullptr) return Placed::stopped;
  // A placement begun before may only need finishing, with nothing to download.
  const auto begun =
      db->one<bool>("SELECT EXISTS (SELECT 1 FROM phone_place_files WHERE photo_uid = ?1)", photo);
  if (!begun) {
    record_failure(*db, shoot, "The library could not be read.");
    return Placed::stopped;
  }
  // Let go while the folder is written and the original comes down.
  const phone::Rows rows{.take = [&] { return connection(env); },
                         .let_go = [&] { env.db.reset(); }};
  phone::PhoneResult<std::string> finished =
      fail(phone::PhoneCopyError(phone::PhoneCopyError::Kind::content_mismatch, "not begun"));
  if (*begun) {
    finished =
        phone::publish(rows, to.location.dir, shoot, photo, filename, hash, phone::empty_body());
  }
  if (!finished) {
    if (finished.error().kind != phone::PhoneCopyError::Kind::content_mismatch) {
      note_failure(env, shoot, failure_word(finished.error()));
      return Placed::stopped;
    }
    Stream stream(env.cloud, env.library, hash);
    finished = phone::publish(rows, to.location.dir, shoot, photo, filename, hash, stream.body());
    const companion_cloud::CloudResult<companion_cloud::Original> received = stream.finish();
    if (!finished) {
      if (stream.broke_off() && received && *received == companion_cloud::Original::gone) {
        return Placed::gone;
      }
      note_failure(
          env, shoot,
          stream.broke_off() ? "The cloud could not be reached." : failure_word(finished.error()));
      return Placed::stopped;
    }
  }
  db = connection(env);
  if (db == nullptr) return Placed::stopped;
  if (!link(*db, to, photo, *finished)) {
    record_failure(*db, shoot, "The library could not be written.");
    return Placed::stopped;
  }
  return Placed::placed;
}

// Tells the cloud of every placed photo of the shoot, those placed before a restart too.
bool tell_cloud(const PlacementEnv& env, sqlite::Connection& db, std::string_view shoot) {
  const auto placed = placement::verified_hashes(db, shoot);
  if (!placed) return false;
  std::vector<std::string> hashes;
  for (const placement::VerifiedHash& photo : *placed) {
    if (photo.placed && photo.content_hash) hashes.push_back(*photo.content_hash);
  }
  for (std::size_t at = 0; at < hashes.size(); at += 100) {
    const std::vector<std::string> batch(
        hashes.begin() + static_cast<std::ptrdiff_t>(at),
        hashes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 100, hashes.size())));
    if (!env.cloud.mark_placement(env.library, batch)) {
      log_line("companion: the cloud was not told of placed photos");
      return false;
    }
  }
  return true;
}

// Places what is left of one shoot. Answers how many photos it placed.
std::int64_t place_shoot(const PlacementEnv& env, std::string_view shoot,
                         const CancellationToken& stop) {
  sqlite::Connection* db = connection(env);
  if (db == nullptr) return 0;
  const auto unplaced = db->all<std::tuple<std::string, std::optional<std::string>, std::string>>(
      R"(
          SELECT p.photo_uid, p.content_hash, i.filename
          FROM phone_photos p JOIN images i ON i.uid = p.photo_uid
          WHERE p.shoot_uid = ?1 AND p.placed = 0 ORDER BY p.photo_uid)",
      shoot);
  if (!unplaced) {
    record_failure(*db, shoot, "The library could not be read.");
    return 0;
  }
  std::int64_t placed = 0;
  if (!unplaced->empty()) {
    const std::optional<Destination> to = destination_of(env, shoot);
    db = connection(env);
    if (!to || db == nullptr) return 0;
    for (const auto& [photo, hash, filename] : *unplaced) {
      if (stop.is_cancelled()) break;
      if (!hash) {
        record_failure(*db, shoot, "The cloud has not announced a photo yet.");
        break;
      }
      const Placed outcome = place_photo(env, *to, shoot, photo, filename, *hash);
      if (outcome == Placed::placed) ++placed;
      db = connection(env);
      if (db == nullptr) return placed;
      if (outcome == Placed::gone) {
        // The cloud no longer holds the original; the user decides what to keep.
        if (!set_setting(*db, "phone_place.unavailable." + std::string(shoot), "unavailable")) {
          log_line("companion: a shoot's missing originals could not be recorded");
        }
        break;
      }
      if (outcome == Placed::stopped) break;
      // Going forward again: an earlier failure no longer stands.
      if (placed == 1 && !db->execute("DELETE FROM settings WHERE key = ?1", retry_key(shoot))) {
        log_line("companion: the failure of a placement could not be cleared");
      }
    }
  }
  const auto left = placement::has_unplaced(*db, shoot);
  if (left && !*left && tell_cloud(env, *db, shoot)) {
    const auto done = [&]() -> SqlResult<void> {
      sqlite::Transaction transaction = TRY(db->begin_immediate());
      TRY(db->execute("UPDATE phone_shoots SET prompt_state = 'complete' WHERE shoot_uid = ?1",
                      shoot));
      TRY(db->execute("INSERT OR IGNORE INTO phone_placement_markers (shoot_uid) VALUES (?1)",
                      shoot));
      TRY(db->execute("DELETE FROM settings WHERE key = ?1", retry_key(shoot)));
      TRY(transaction.commit());
      return {};
    }();
    if (!done) {
      log_line("companion: a placed shoot could not be marked complete");
    } else {
      const auto photos =
          db->one<std::int64_t>("SELECT COUNT(*) FROM phone_photos WHERE shoot_uid = ?1", shoot);
      telemetry::capture_host_if_enabled(
          telemetry::events::phone_shoot_placed(telemetry::count_bucket(photos.value_or(0))));
    }
  }
  return placed;
}

}  // namespace

Registered register_new_root_with(sqlite::Connection& db, std::uint64_t opening,
                                  const files::LibraryRoots& roots, PendingRoot& pending,
                                  Duration limit) {
  if (opening != pending.library_opening) return Registered::gave_up;
  const auto current = db.optional<std::pair<std::string, std::string>>(
      "SELECT uid, path FROM roots WHERE id = ?1", pending.root.root_id);
  if (!current) return Registered::again;
  if (!*current || (*current)->first != pending.root.uid ||
      Path((*current)->second) != pending.root.path) {
    return Registered::gave_up;
  }
  if (!pending.opening) {
    auto opening = std::make_shared<PendingRoot::Opening>();
    auto thread = Thread::spawn("root-open", [opening, path = pending.root.path] {
      files::SourceResult<files::Dir> opened = files::open_root(path);
      const std::scoped_lock lock(opening->mutex);
      opening->opened = std::move(opened);
      opening->done.notify_all();
    });
    if (!thread) return Registered::again;
    thread->detach();
    pending.opening = std::move(opening);
  }
  std::unique_lock lock(pending.opening->mutex);
  if (!pending.opening->done.wait_for(lock, limit,
                                      [&] { return pending.opening->opened.has_value(); })) {
    return Registered::again;  // Still opening: asked again later.
  }
  roots.install_root_id(pending.root.root_id, std::move(*pending.opening->opened));
  return Registered::registered;
}

void PendingRoots::add(catalog::phone_placement::PlacedRoot root, std::uint64_t opening,
                       Instant now) {
  entries_.push_back({std::move(root), opening, now, nullptr});
}

void PendingRoots::retry(sqlite::Connection& db, std::uint64_t opening,
                         const files::LibraryRoots& roots, Instant now, Duration limit) {
  std::erase_if(entries_, [&](PendingRoot& entry) {
    if (entry.next_try > now) return false;
    entry.next_try = now + root_retry;
    return register_new_root_with(db, opening, roots, entry, limit) != Registered::again;
  });
}

bool place_shoots(const PlacementEnv& env, const CancellationToken& stop) {
  sqlite::Connection* db = connection(env);
  if (db == nullptr) return false;
  const auto shoots = db->all<std::string>(R"(
      SELECT p.shoot_uid FROM phone_shoots p JOIN phone_place_jobs j ON j.shoot_uid = p.shoot_uid
      WHERE p.prompt_state = 'placing' AND p.cloud_library_uid = ?1
        AND NOT EXISTS (SELECT 1 FROM settings WHERE key = 'phone_place.unavailable.' || p.shoot_uid)
      ORDER BY p.discovered_at, p.shoot_uid)",
                                           env.library);
  if (!shoots) return false;
  bool placed = false;
  for (const std::string& shoot : *shoots) {
    if (stop.is_cancelled()) break;
    placed = place_shoot(env, shoot, stop) > 0 || placed;
  }
  return placed;
}

}  // namespace vorlen::companion_ipc
