#include "native/import/roots/root_commands.h"

#include "base/log.h"
#include "files/drive.h"
#include "files/mounts.h"
#include "native/browse/online_roots.h"
#include "native/import/previews/preview_pipeline.h"
#include "native/import/roots/refresh_root.h"
#include "native/library/writer.h"

namespace vorlen::ipc {
namespace {

using library::CatalogState;
using sqlite::Connection;

// `not_answering` is a folder whose drive is there but has not answered the look in time.
NAMED_ENUM(RootStatusDto, online, offline, not_answering, missing);

// How long the listing waits for a look at one folder.
constexpr Duration look_patience = std::chrono::milliseconds(500);

struct RootIdRequest {
  std::string root_id;
};
JSON_RECORD(RootIdRequest, root_id);

struct RootListDto {
  json::Decimal root_id;
  std::string name;
  std::string label;  // The name of the folder that holds it.
  json::Decimal images;
  RootStatusDto status = RootStatusDto::online;
};
JSON_RECORD(RootListDto, root_id, name, label, images, status);

struct RootResultDto {
  json::Decimal root_id;
  std::string path;
  json::Decimal images = {};
  json::Decimal pending = {};
};
JSON_RECORD(RootResultDto, root_id, path, images, pending);

struct ShootRootDto {
  json::Decimal root_id;
  std::string label;
};
JSON_RECORD(ShootRootDto, root_id, label);

struct RootRow {
  std::int64_t id;
  std::string path;
  std::string label;

  Path folder() const { return (Path(path) / "").parent_path(); }
  std::string display_name() const {
    if (!label.empty()) return label;
    return folder().has_filename() ? folder().filename().native() : "Library folder";
  }
};

bool is_folder(const Path& path) {
  const IoResult<files::Metadata> found = files::stat_path(path);
  return found && found->is_dir();
}

// A drive that is unmounted often leaves its empty mount folder behind.
bool is_on_unmounted_drive(const Path& path) {
  const std::optional<Path> drive = files::drive_folder(path);
  if (!drive || files::volume_key(path, files::read_mount_table()) == *drive) return false;
  const IoResult<files::Dir> folder = files::Dir::open(*drive);
  return !folder || folder->list().value_or(std::vector<files::DirEntry>()).empty();
}

RootStatusDto status_of(const Path& folder) {
  if (is_on_unmounted_drive(folder)) return RootStatusDto::offline;
  if (is_folder(folder)) return RootStatusDto::online;
  return is_folder(folder.parent_path()) ? RootStatusDto::missing : RootStatusDto::offline;
}

// What a folder is while a look at it is still out: there, where its drive has been seen to take
// longer than the look's patience and still gives what is asked of it, since it is slow, not gone.
RootStatusDto while_looked_at(const Path& folder) {
  return files::drive_of(folder)->answers_slowly(look_patience) ? RootStatusDto::online
                                                                : RootStatusDto::not_answering;
}

// A look that does not end in time goes on by itself, keeping its claim on the folder, so that the
// folder is not looked at twice at once and tells how its drive answers until the look ends.
RootStatusDto looked_at(const library::VolumeProbes& probes, library::VolumeProbe probe,
                        std::int64_t root_id, const Path& folder) {
  const std::optional<RootStatusDto> status = files::drive_of(folder)->call(
      look_patience, [probe = std::move(probe), folder] { return status_of(folder); });
  if (status) return *status;
  probes.mark_unanswered(root_id);
  return while_looked_at(folder);
}

// A folder as the shoots' rows last told it, so that its drive has one state in both lists.
std::optional<RootStatusDto> as_told(const browse::RootProbes& probes, const RootRow& root) {
  using enum browse::RootProbes::Told;
  const std::optional<browse::RootProbes::Told> told = probes.told({root.id, root.path});
  if (!told) return std::nullopt;
  switch (*told) {
    case online: return RootStatusDto::online;
    case not_answering: return RootStatusDto::not_answering;
    case moved: return RootStatusDto::missing;
    case away: return RootStatusDto::offline;
  }
  return std::nullopt;
}

IpcResult<std::vector<RootListDto>> catalog_list_roots(App& app, CatalogState& state) {
  using Rows = std::vector<std::pair<RootRow, std::uint64_t>>;
  const library::VolumeProbe listing = state.volume_probes().claim_all_roots();
  if (!listing) return fail(try_again());
  // On a reader, so that a folder whose row is being written keeps nobody waiting. Each folder's
  // count of photos is kept as they come and go, rather than counted here from every file.
  std::optional<CatalogState::Connection> reader = TRY(state.open_reader());
  if (!reader) return fail(IpcErrorDto::no_catalog());
  reader->set_busy_timeout(library::reader_patience);
  // A folder whose row cannot be read is left out, and hides none of the others.
  const Rows rows = TRY(reader->all_decoded<Rows::value_type>(
      R"(
      SELECT id, path, COALESCE(label, ''), photo_count
      FROM roots r
      WHERE kind IN ('library', 'import')
        AND NOT EXISTS(SELECT 1 FROM phone_cloud_roots p WHERE p.root_id = r.id)
      ORDER BY id)",
      [](const sqlite::Error& error) {
        log_line("a library root that could not be read was left out: {}", error.message);
      }));

  std::vector<RootListDto> roots;
  for (const auto& [root, images] : rows) {
    // Looked at only where no answer of its drive is at hand.
    if (const std::optional<RootStatusDto> told = as_told(app.state<browse::RootProbes>(), root)) {
      roots.push_back(
          {root.id, root.display_name(), root.folder().parent_path().filename(), images, *told});
      continue;
    }
    // Asked first, so that a root that opens in between is found open, not out of reach.
    const bool opened = state.waits_on_drive(root.id) || state.roots().is_available(root.id);
    library::VolumeProbe probe = state.volume_probes().claim_root(root.id);
    RootStatusDto status = RootStatusDto::not_answering;
    if (probe) {
      status = looked_at(state.volume_probes(), std::move(probe), root.id, root.folder());
    } else if (state.volume_probes().is_unanswered(root.id)) {
      status = while_looked_at(root.folder());
    } else {
      return fail(try_again());
    }
    // A folder that the library could not open is out of reach, whatever lies at its path now, as
    // its shoots' rows tell it.
    if (status == RootStatusDto::online && !opened) status = RootStatusDto::offline;
    roots.push_back(
        {root.id, root.display_name(), root.folder().parent_path().filename(), images, status});
  }
  return roots;
}

IpcResult<RootResultDto> catalog_refresh_root(App& app, CatalogState& state,
                                              const RootIdRequest& request) {
  const std::int64_t id = TRY(root_id(request.root_id));
  library::VolumeProbe probe = state.volume_probes().claim_root(id);
  if (!probe) {
    // An earlier look at the folder outlived its limit and waits on the drive still. It may be the
    // listing's, which installs nothing, so the folder is looked for again once it ends.
    if (refresh_after_look(app, id)) return fail(not_answering(state, id));
    return fail(try_again());
  }
  return RootResultDto{id, TRY(refresh_root(app, id, std::move(probe))).path};
}

IpcResult<RootResultDto> catalog_remove_root(App& app, CatalogState& state,
                                             const RootIdRequest& request) {
  const std::int64_t id = TRY(root_id(request.root_id));
  RootResultDto removed = TRY(
      state.with_writer(IpcErrorDto::no_catalog(), [&](Connection& db) -> IpcResult<RootResultDto> {
        const catalog::Root root = TRY(catalog::get_root(db, id));
        TRY(catalog::remove_root(db, id));
        state.roots().remove_root_id(id);
        return RootResultDto{id, root.path};
      }));
  // No first preview is made any longer of what the folder held.
  app.state<import_ipc::PreviewPipeline>().queue().withdraw_folder(id);
  return removed;
}

IpcResult<std::vector<ShootRootDto>> roots_of_shoot(std::string_view shoot_uid, Connection& db) {
  std::vector<ShootRootDto> roots;
  TRY(db.each<RootRow>(
      R"(
      SELECT id, path, COALESCE(label, '') FROM roots r
      WHERE id IN (SELECT i.root_id FROM shoots s JOIN shoot_images si ON si.shoot_id = s.id
                   JOIN images i ON i.id = si.image_id WHERE s.uid = ?1)
        AND NOT EXISTS(SELECT 1 FROM phone_cloud_roots p WHERE p.root_id = r.id)
      ORDER BY id)",
      [&](const RootRow& root) { roots.push_back({root.id, root.display_name()}); }, shoot_uid));
  return roots;
}

IpcResult<std::vector<ShootRootDto>> catalog_shoot_roots(CatalogState& state,
                                                         const std::string& shoot_uid) {
  return state.with_writer(IpcErrorDto::no_catalog(), std::bind_front(roots_of_shoot, shoot_uid));
}

}  // namespace

void add_root_commands(bridge::CommandTable& table) {
  COMMAND(table, async, catalog_list_roots);
  LIBRARY_COMMAND(table, async, catalog_refresh_root, "request");
  LIBRARY_COMMAND(table, sync, catalog_remove_root, "request");
  COMMAND(table, sync, catalog_shoot_roots, "shootId");
}

}  // namespace vorlen::ipc
