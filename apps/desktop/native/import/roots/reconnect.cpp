#include "native/import/roots/reconnect.h"

#include <algorithm>

#include "base/log.h"
#include "catalog/roots/roots.h"
#include "files/dir.h"
#include "files/labels.h"
#include "files/paths.h"
#include "native/bridge/library_binding.h"
#include "native/bridge/reporting.h"
#include "native/import/roots/refresh_root.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"

namespace vorlen::ipc {
namespace {

// Long enough for the reads of one picture after another not to open the folder again each time.
constexpr auto idle_before_letting_go = std::chrono::seconds(2);
// How long a look at a share waits without an answer. The share itself is judged by its drive, by
// how long it has gone without giving any call anything, as every call to it is.
constexpr auto share_look_patience = std::chrono::seconds(1);

struct FoldersReconnected {
  std::vector<std::string> drives;
};
JSON_RECORD(FoldersReconnected, drives);

// A drive mounted at or below where the folder's drive was: the one that was away, back. One that
// is further up is what lies beneath a drive that has gone.
bool came_back(const files::DriveRef& now, const files::DriveRef& before) {
  const Path& at = now->mount().mount_point;
  return now != before && !at.empty() && files::is_within(at, before->mount().mount_point);
}

// A network share or a file system in user space, which may stop answering while nothing reads
// from it. Never a disk, inside or on USB (whose file system may run in user space too, as exFAT's
// does), which a look would keep from sleeping or catch in an eject.
bool is_share(const files::Mount& mount) {
  return mount.is_network() || mount.type == "fuse" || mount.type.starts_with("fuse.");
}

// The folders of the open library, and the opening that they are of.
std::optional<std::pair<std::vector<catalog::Root>, std::uint64_t>> library_roots(
    library::CatalogState& catalog) {
  auto opened = catalog.open_worker_in_opening();
  if (!opened || !*opened) return std::nullopt;
  SqlResult<std::vector<catalog::Root>> roots = catalog::list_roots((*opened)->db);
  if (!roots) return std::nullopt;
  return std::pair(std::move(*roots), (*opened)->opening);
}

// Looks for each folder again as Look again does, on a thread of its own, since a drive that has
// just come may be slow to answer, and tells the page of those found.
void reconnect(App& app, std::uint64_t opening, std::vector<catalog::Root> came) {
  const auto spawned = reported::spawn_detached("reconnect", std::nullopt, [&app, opening, came] {
    const bridge::LibraryBinding binding(opening);
    auto& catalog = app.state<library::CatalogState>();
    std::vector<std::string> drives;
    for (const catalog::Root& root : came) {
      if (!refresh_root(app, root.id) || !catalog.roots().is_available(root.id)) continue;
      const std::optional<files::DisplayLabel> drive = files::drive_label(root.path);
      const std::string name = drive ? drive->text() : Path(root.path).filename().native();
      if (std::ranges::find(drives, name) == drives.end()) drives.push_back(name);
    }
    if (binding.refused() || drives.empty()) return;
    library::publish_catalog_changed(app);
    app.emit(FoldersReconnected{drives});
  });
  if (!spawned) log_line("the folders of a drive that came back could not be looked for");
}

}  // namespace

void FolderReconnect::look(bool changed) {
  auto& catalog = app_.state<library::CatalogState>();
  (void)catalog.roots().let_go_idle(idle_before_letting_go);
  // Those opened late, or opened again after they were let go.
  catalog.record_identities_read();
  // The folders are listed at each look, even when no drive came or went, since one added since the
  // last look must be known on its drive before that drive goes.
  const files::MountTable mounts = files::read_mount_table();
  if (changed) files::drives().refresh(mounts);
  const auto roots = library_roots(catalog);
  if (!roots) return;

  std::vector<catalog::Root> came;
  bool moved = false;
  {
    const auto seen = seen_.lock();
    if (seen->opening != roots->second) *seen = Seen{roots->second, {}};
    std::map<std::int64_t, files::DriveRef> now;
    for (const catalog::Root& root : roots->first) {
      const files::DriveRef drive = files::drives().of(root.path, mounts);
      if (const auto before = seen->drives.find(root.id);
          before != seen->drives.end() && before->second != drive) {
        moved = true;
        if (came_back(drive, before->second)) came.push_back(root);
      }
      now.emplace(root.id, drive);
    }
    seen->drives = std::move(now);
  }
  // The page reads again which folders are there.
  if (moved) library::publish_catalog_changed(app_);
  if (!came.empty()) reconnect(app_, roots->second, std::move(came));

  std::map<files::DriveRef, Path> shares;
  for (const catalog::Root& root : roots->first) {
    const files::DriveRef drive = files::drives().of(root.path, mounts);
    if (is_share(drive->mount())) shares.emplace(drive, root.path);
  }
  if (changed) {
    std::erase_if(seen_.lock()->unmounting, [&](const Path& at) {
      return std::ranges::none_of(
          mounts.mounts, [&](const files::Mount& mount) { return mount.mount_point == at; });
    });
  }
  watch_shares(shares);
}

void FolderReconnect::watch_shares(const std::map<files::DriveRef, Path>& folders) {
  std::map<files::DriveRef, bool> answering;
  const std::set<Path> unmounting = seen_.lock()->unmounting;
  for (const auto& [drive, folder] : folders) {
    if (unmounting.contains(drive->mount().mount_point)) continue;
    // An opening by its path, which a network file system checks with the server rather than
    // answering from what it keeps for half a minute, as it may an attribute; nothing stays open,
    // and a let-go folder stays let go. A drive with calls under way is judged by those.
    if (drive->calls_under_way() == 0) {
      (void)drive->start(share_look_patience, [folder] { (void)files::Dir::open(folder); });
    }
    answering.emplace(drive, drive->is_answering());
  }
  bool changed = false;
  {
    const auto seen = seen_.lock();
    for (const auto& [drive, answers] : answering) {
      const auto before = seen->shares_answering.find(drive);
      changed = changed || (before != seen->shares_answering.end() && before->second != answers);
    }
    seen->shares_answering = std::move(answering);
  }
  // The page asks again how each folder and shoot is.
  if (changed) library::publish_catalog_changed(app_);
}

void FolderReconnect::unmount_asked(const Path& mount_point) {
  seen_.lock()->unmounting.insert(mount_point);
  // Told where the desktop draws, which nothing holds up.
  const auto spawned = reported::spawn_detached("let-go", std::nullopt, [this, mount_point] {
    auto& catalog = app_.state<library::CatalogState>();
    (void)catalog.roots().let_go_idle(Duration::zero(), files::drive_of(mount_point));
  });
  if (!spawned) log_line("the folders of a drive to be unmounted could not be let go");
}

void add_reconnect_events(bridge::CommandTable& table) {
  table.add_event<FoldersReconnected>();
}

}  // namespace vorlen::ipc
