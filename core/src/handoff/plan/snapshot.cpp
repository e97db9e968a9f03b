/*
 * Gathers what a hand-off plan needs to know about a photo, first from the catalog and then from
 * the drives. catalog_snapshot builds the members, files and locations as parallel lists, the
 * owner first and its partner second. look_at_files then walks those lists by index, opens the
 * originals that are not marked missing, and fills in sources, orientations and sidecars; it must
 * run second, since it relies on the recorded locations. The remaining functions list owners,
 * report what could make a plan stale, and find the folder that a shoot lives in.
 */
#include "handoff/plan/snapshot.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/civil_time.h"
#include "base/hash.h"
#include "base/text.h"
#include "catalog/store/logical_photo.h"
#include "catalog/store/path_key.h"
#include "files/digest.h"
#include "files/names.h"
#include "files/paths.h"
#include "handoff/metadata/segments.h"
#include "handoff/metadata/tiff_view.h"
#include "handoff/plan/kind_as_read.h"
#include "handoff/plan/own_orientation.h"

namespace vorlen::handoff {
namespace {

using Kind = SnapshotError::Kind;
using sqlite::Connection;

// The fields stand in the order of the columns that image_row selects, so the two must change
// together. file_size is 0 where no size is recorded, whereas recorded_size stays empty, which
// lets the identity check tell an unknown size from a real 0.
struct ImageRow {
  std::int64_t id;
  std::string filename;
  std::string file_type;
  std::optional<std::int64_t> cull;
  bool keep_raw;
  bool converted;
  std::optional<std::int64_t> capture_ts;
  bool missing;
  std::uint64_t file_size;
  std::uint16_t rotation;
  std::optional<std::int64_t> recorded_size;
  std::optional<std::string> quick_fp;
  std::optional<std::int64_t> exif_capture_ts;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
};

// Flattens a query that may fail or find nothing into one result: a failure is passed on as it is,
// and an empty answer becomes the error given as absent.
template <class T, class E>
SnapshotResult<T> required(Result<std::optional<T>, E> result, Kind absent = Kind::not_found) {
  std::optional<T> found = TRY(std::move(result));
  if (!found) return fail(absent);
  return std::move(*found);
}

// The left joins keep an image that has no metadata or camera row. An empty fingerprint is read as
// null, so that is_imported_file skips the comparison instead of failing it.
SnapshotResult<ImageRow> image_row(Connection& db, std::int64_t id) {
  return required(db.optional<ImageRow>(R"(
      SELECT i.id, i.filename, i.file_type, i.cull, i.keep_raw, i.origin <> 'native', i.capture_ts,
             i.missing_since IS NOT NULL, max(coalesce(m.file_size, 0), 0), i.rotation,
             m.file_size, nullif(m.quick_fp, ''), m.exif_capture_ts, c.make, c.model
      FROM images i LEFT JOIN image_meta m ON m.image_id = i.id
        LEFT JOIN cameras c ON c.id = m.camera_id
      WHERE i.id = ?1)",
                                        id));
}

// A converted owner is paired from the other side: its partner is a non-native image that points
// at it, the lowest id if there are several. A native owner needs a native partner that points
// back, so a one-sided link or an image paired with itself gives none.
SqlResult<std::optional<std::int64_t>> partner_of(Connection& db, const ImageRow& owner) {
  constexpr std::string_view converted = R"(
      SELECT id FROM images
      WHERE pair_image_id = ?1 AND source_pair_uid IS NOT NULL AND origin <> 'native'
      ORDER BY id LIMIT 1)";
  constexpr std::string_view native = R"(
      SELECT p.id FROM images i JOIN images p ON p.id = i.pair_image_id
      WHERE i.id = ?1 AND p.pair_image_id = i.id AND p.id <> i.id AND p.origin = 'native')";
  return db.optional<std::int64_t>(owner.converted ? converted : native, owner.id);
}

std::optional<Verdict> verdict_of(std::optional<std::int64_t> cull) {
  // The range is checked before the cast, so a number outside 0 to 3 counts as no verdict rather
  // than as an enum value without a name.
  if (!cull || *cull < 0 || *cull > 3) return std::nullopt;
  return static_cast<Verdict>(*cull);
}

std::string capture_date(std::optional<std::int64_t> seconds) {
  // A missing time and one outside these bounds both give the date of second 0, so the result is a
  // well-formed date in either case.
  const bool representable = seconds && *seconds >= -377'705'023'201 && *seconds <= 253'402'207'200;
  return format_time("%Y-%m-%d", representable ? *seconds : 0);
}

std::string extension_of(const Path& filename) {
  const std::string dotted = filename.extension();
  return dotted.empty() ? dotted : dotted.substr(1);
}

std::uint64_t folder_key(const Path& folder) {
  Blake3 hasher;
  hasher.update(folder.native());
  // The first eight bytes of the hash, read in a fixed byte order so that the key does not depend
  // on the machine. Members in the same folder get the same key, which allows comparing folders
  // without holding their paths.
  return ByteView(hasher.finish()).u64(0, Endian::little).value_or(0);
}

// A photo set aside has no file: it stands in its root's folder, to be listed as missing.
SnapshotResult<Path> file_of(Connection& db, const ImageRow& row,
                             const catalog::ImageSource& source) {
  if (!source.set_aside) return required(catalog::image_file_path(db, row.id));
  const auto root = TRY(
      required(db.optional<std::string>("SELECT path FROM roots WHERE id = ?1", source.root_id)));
  return Path(root) / Path(row.filename).filename();
}

// The three lists grow together, one entry each, because look_at_files pairs them by index. The
// steps that can fail come before the first push, so an error adds nothing to any of them.
SnapshotResult<void> add_member(Snapshot& snapshot, const ImageRow& row, Connection& db) {
  catalog::ImageSource source = TRY(required(catalog::image_source(db, row.id)));
  const Path file = TRY(file_of(db, row, source));
  snapshot.photo.members.push_back({
      .stem = Path(row.filename).stem(),
      .extension = extension_of(row.filename),
      .id = row.id,
      .folder = folder_key(file.parent_path()),
      .bytes = row.file_size,
      .available = false,
      .has_sidecar = false,
      .verdict = verdict_of(row.cull),
      .kind = kind_of_file(row.filename, row.file_type),
  });
  snapshot.files.push_back(file);
  // A negative recorded size is taken as unknown, while 0 stays a size that the file has to match.
  const auto size = row.recorded_size && *row.recorded_size >= 0
                        ? std::optional(static_cast<std::uint64_t>(*row.recorded_size))
                        : std::nullopt;
  // A photo set aside is also marked missing, which keeps look_at_files from opening whatever now
  // lies at its old path.
  snapshot.locations.push_back(
      {source.root_id, std::move(source.relative_path), row.missing || source.set_aside,
       source.set_aside, size, row.quick_fp,
       imported_facts(row.exif_capture_ts, row.camera_make, row.camera_model)});
  return {};
}

// The union brings in the paired images of the shoot's photos, even those not listed in the shoot
// themselves. One path that cannot be worked out fails the whole call, since a common folder found
// without it could be wrong.
SnapshotResult<std::vector<Path>> files_of_shoot(Connection& db, std::int64_t shoot_id) {
  // A photo set aside has no file to hold.
  const auto ids = TRY(db.all<std::int64_t>(R"(
      SELECT u.id FROM (
        SELECT image_id AS id FROM shoot_images WHERE shoot_id = ?1
        UNION
        SELECT p.id FROM shoot_images s JOIN images i ON i.id = s.image_id
        JOIN images p ON p.id = i.pair_image_id WHERE s.shoot_id = ?1) u
      JOIN images f ON f.id = u.id WHERE NOT f.set_aside)",
                                            shoot_id));
  // The set drops repeated paths and leaves the result sorted.
  std::set<Path> files;
  for (const std::int64_t id : ids) {
    files.insert(TRY(required(catalog::image_file_path(db, id), Kind::no_shoot_root)));
  }
  if (files.empty()) return fail(Kind::no_shoot_root);
  return std::vector(files.begin(), files.end());
}

// Starts at the first file's folder and climbs until it holds the others: /p/a/1/x.jpg and
// /p/a/2/y.jpg give /p/a. The list must not be empty, which files_of_shoot ensures.
Path common_folder(const std::vector<Path>& files) {
  Path folder = files.front().parent_path();
  for (const Path& file : files) {
    // At the top of a volume parent_path returns the same path, so without the first test the loop
    // would not end.
    while (folder.has_relative_path() && !files::is_within(file.parent_path(), folder)) {
      folder = folder.parent_path();
    }
  }
  return folder;
}

// The deepest of the shoot's import folders that holds `common`.
SqlResult<std::optional<Path>> import_folder_above(Connection& db, std::int64_t shoot_id,
                                                   const Path& common) {
  const auto folders = TRY(db.all<std::pair<std::string, std::string>>(R"(
      SELECT DISTINCT r.path, f.rel_path FROM shoot_images s JOIN images i ON i.id = s.image_id
      JOIN import_folders f ON f.id = i.import_folder_id JOIN roots r ON r.id = f.root_id
      WHERE s.shoot_id = ?1)",
                                                                       shoot_id));
  std::optional<Path> deepest;
  for (const auto& [root, stored] : folders) {
    const auto relative = catalog::safe_relative_path(stored, catalog::is_windows_style(root));
    if (!relative) continue;
    const Path folder = Path(root) / *relative;
    // The candidates all hold the same common folder, so they lie one inside another, and
    // whichever lies within the deepest so far is deeper still.
    if (files::is_within(common, folder) && (!deepest || files::is_within(folder, *deepest))) {
      deepest = folder;
    }
  }
  return deepest;
}

// A sidecar's name as the folder tells names apart, with the extension in lower case.
std::string sidecar_key(const Path& name, const files::NameRules& rules) {
  // Replacing the extension lets an original and its sidecar meet at one key: IMG_0001.CR3 and
  // IMG_0001.XMP both become IMG_0001.xmp before folding.
  return catalog::fold_component(Path(name).replace_extension("xmp").native(), rules);
}

// The sidecars of a folder. Where two names are one to the volume, the first listed is taken, as
// a look at that name would find it.
FileLooks::FolderSidecars sidecars_in(const files::LibraryRoots& roots, std::int64_t root_id,
                                      std::string_view folder, const files::MountTable& mounts) {
  FileLooks::FolderSidecars sidecars;
  const files::SourceResult<files::RootHandle> root = roots.get(root_id);
  // A root or folder that cannot be opened gives an empty list, not an error, so its photos are
  // planned as having no sidecar.
  if (!root) return sidecars;
  const IoResult<files::Dir> opened = (*root)->open_dir(folder, files::Links::beneath);
  const auto names = opened ? opened->names() : fail(opened.error());
  if (!names) return sidecars;
  std::vector<std::string> found;
  for (const std::string& name : *names) {
    if (text::ascii_lower(Path(name).extension().native()) == ".xmp") found.push_back(name);
  }
  // Only a folder with sidecars needs its rules, which may cost another look.
  if (!found.empty())
    sidecars.rules = files::name_rules(*opened, mounts).value_or(files::NameRules{});
  for (std::string& name : found) {
    // The key is computed before emplace moves the name, since arguments are evaluated before the
    // call; std::move by itself moves nothing.
    sidecars.names.emplace(sidecar_key(name, sidecars.rules), std::move(name));
  }
  return sidecars;
}

// Judged as the trash and relinking judge it, by the size and the quick fingerprint recorded. A
// file whose beginning could not be read is left to the writer, which reports that.
bool is_imported_file(const SourceStamp& stamp, const MemberLocation& location,
                      const std::optional<Bytes>& head) {
  // A differing size settles the matter even when the beginning could not be read.
  if (location.size && *location.size != stamp.bytes) return false;
  return !location.quick_fp || !head ||
         files::quick_fp_of(stamp.bytes, *head) == *location.quick_fp;
}

// As much of the file's beginning as its fingerprint and its own orientation need; of a JPEG,
// what walking its headers needs as well, since neither a copy that embeds decisions nor a
// rendition can be made of one whose headers cannot be walked.
std::uint64_t head_size(const Member& member, const MemberLocation& location, bool turned) {
  // A result of 0 means that nothing needs reading, as for an unturned photo that is no JPEG and
  // has no fingerprint.
  std::uint64_t size = location.quick_fp ? files::fingerprint_bytes : 0;
  if (turned || member.kind == FileKind::jpeg) {
    size = std::max(size, orientation_head_size(member.kind));
  }
  return size;
}

// The member counts as available only if the last line is reached, since look_at_files asks
// whether sources holds its id. Each early return therefore leaves it unavailable, with whatever
// flags were set by then to say why.
void look_at_original(Snapshot& snapshot, Member& member, const MemberLocation& location,
                      const files::LibraryRoots& roots, const FileLooks& looks) {
  auto captured =
      PlannedSource::capture_open(roots, location.root_id, location.relative_path, looks.mounts());
  if (!captured) return;
  const std::uint64_t bytes = captured->source.stamp.bytes;
  const bool turned = snapshot.photo.rotation != 0;
  std::optional<Bytes> head;
  // Capped at the file's size, so a short file is read whole. For an empty file, or when nothing
  // is wanted, head stays empty and the checks on it below are passed over.
  if (const std::uint64_t wanted = std::min(bytes, head_size(member, location, turned))) {
    // Its size is the stamp's, so nothing asks the drive for it again.
    head.emplace(wanted);
    if (!captured->file.file().read_exact_at(0, *head)) head.reset();
  }
  member.changed_since_import = !is_imported_file(captured->source.stamp, location, head);
  if (member.changed_since_import) {
    // Sets apart the same photo edited in place from another photo at the same path. Neither is
    // stamped.
    member.edited_since_import = is_same_photo(captured->file.file(), location.facts);
    return;
  }
  // The copy that takes embedded decisions and the rendition walk the same segments, and refuse
  // what fails here; what lies past the head is left to them.
  if (head && member.kind == FileKind::jpeg) {
    // The second argument tells the walk whether the head is the whole file, as the end of the
    // head means something different when more bytes follow.
    member.unwalkable_headers = !head_walks(*head, head->size() == bytes);
  }
  // A rendition is made of what the file holds, as its preview was, whatever its name.
  if (head && is_raw(member.kind) && is_raw(kind_as_read(member.kind, *head))) {
    member.tiff_layout = TiffView::has_signature(*head);
  }
  if (turned) {
    // One that cannot be read for it is taken as unavailable, as a failed capture is.
    if (!head) return;
    const auto own = own_orientation(captured->file, bytes, member.kind, *head);
    if (!own) return;
    snapshot.own_orientations.insert_or_assign(member.id, *own);
  }
  // This comes last because it moves the source out of captured, whose file is still needed for
  // the orientation.
  snapshot.sources.insert_or_assign(member.id, std::move(captured->source));
}

}  // namespace

// The extension decides before the catalog's file_type does: a .dng recorded as raw is dng, not
// proprietary_raw. file_type matters only for an extension not listed here, so a .CR3 recorded as
// raw is proprietary_raw.
FileKind kind_of_file(std::string_view filename, std::string_view file_type) {
  const std::string extension = text::ascii_lower(extension_of(filename));
  if (extension == "dng") return FileKind::dng;
  if (extension == "jpg" || extension == "jpeg") return FileKind::jpeg;
  if (extension == "tif" || extension == "tiff") return FileKind::tiff;
  if (extension == "heic" || extension == "heif") return FileKind::heic;
  return file_type == "raw" ? FileKind::proprietary_raw : FileKind::other;
}

SnapshotResult<Snapshot> snapshot_photo(Connection& db, const files::LibraryRoots& roots,
                                        std::int64_t id, const files::MountTable& mounts) {
  Snapshot snapshot = TRY(catalog_snapshot(db, id));
  // These looks last for this one call, so folder listings are not shared between photos
  // snapshotted this way.
  FileLooks looks(mounts);
  look_at_files(snapshot, roots, looks);
  return snapshot;
}

void look_at_files(Snapshot& snapshot, const files::LibraryRoots& roots, FileLooks& looks) {
  for (std::size_t i = 0; i < snapshot.photo.members.size(); ++i) {
    Member& member = snapshot.photo.members[i];
    const MemberLocation& location = snapshot.locations.at(i);
    if (!location.missing) look_at_original(snapshot, member, location, roots, looks);
    member.available = snapshot.sources.contains(member.id);
    if (location.set_aside) continue;  // Whatever stands at its old place is the other file's.
    // A member that is missing but not set aside still has its sidecar looked for, because a
    // sidecar can outlast its original.
    const auto sidecar = looks.sidecar_of(roots, location.root_id, location.relative_path);
    member.has_sidecar = sidecar.has_value();
    if (sidecar) snapshot.sidecars.insert_or_assign(member.id, *sidecar);
  }
}

std::optional<std::string> FileLooks::sidecar_of(const files::LibraryRoots& roots,
                                                 std::int64_t root_id, std::string_view rel_path) {
  const std::string_view folder = files::dir_of(rel_path);
  // An empty listing is stored too, so a folder that could not be read is not tried again during
  // the life of these looks.
  auto [listed, is_new] = sidecars_.try_emplace({root_id, std::string(folder)});
  if (is_new) listed->second = sidecars_in(roots, root_id, folder, mounts_);
  const FolderSidecars& sidecars = listed->second;
  const auto found = sidecars.names.find(sidecar_key(Path(rel_path).filename(), sidecars.rules));
  if (found == sidecars.names.end()) return std::nullopt;
  // Returns the name as the folder lists it and not the folded key: for a/IMG_1.CR3 beside
  // IMG_1.XMP that is a/IMG_1.XMP.
  return (Path(folder) / found->second).native();
}

SnapshotResult<Snapshot> catalog_snapshot(Connection& db, std::int64_t id) {
  const ImageRow owner = TRY(image_row(db, id));
  // Comes after image_row so that the two errors stay distinct: an unknown id is not_found, while
  // an image that exists but owns no logical photo is not_logical_photo.
  TRY(required(db.optional<bool>("SELECT 1 FROM search_owner_document WHERE owner_id = ?1", id),
               Kind::not_logical_photo));
  // A photo in several shoots takes the name of the one with the lowest id, so repeated plans
  // agree; one in no shoot gets an empty name.
  const auto shoot = TRY(db.optional<std::string>(R"(
      SELECT s.name FROM shoot_images m JOIN shoots s ON s.id = m.shoot_id
      WHERE m.image_id = ?1 ORDER BY m.shoot_id LIMIT 1)",
                                                  id));
  Snapshot snapshot;
  snapshot.keywords = TRY(db.all<std::string>(R"(
      SELECT t.name FROM image_tags m JOIN tags t ON t.id = m.tag_id
      WHERE m.image_id = ?1 ORDER BY t.name)",
                                              id));
  snapshot.photo = {.shoot = shoot.value_or(""),
                    .date = capture_date(owner.capture_ts),
                    .id = id,
                    .sequence = static_cast<std::uint64_t>(id),
                    .rotation = owner.rotation,
                    .converted = owner.converted,
                    .keep_raw = owner.keep_raw,
                    .verdict = verdict_of(owner.cull)};
  // The owner goes in first, so the first member is the owning image.
  TRY(add_member(snapshot, owner, db));
  if (const auto partner = TRY(partner_of(db, owner))) {
    TRY(add_member(snapshot, TRY(image_row(db, *partner)), db));
  }
  return snapshot;
}

SnapshotResult<std::vector<std::int64_t>> all_owner_ids(Connection& db) {
  return TRY(db.all<std::int64_t>("SELECT owner_id FROM search_owner_document ORDER BY owner_id"));
}

// Images in the shoot that own no logical photo drop out, and an unknown shoot gives an empty list
// rather than an error.
SnapshotResult<std::vector<std::int64_t>> owner_ids_for_shoot(Connection& db,
                                                              std::int64_t shoot_id) {
  return TRY(db.all<std::int64_t>(R"(
      SELECT owner_id FROM search_owner_document
      WHERE owner_id IN (SELECT image_id FROM shoot_images WHERE shoot_id = ?1) ORDER BY owner_id)",
                                  shoot_id));
}

SnapshotResult<std::int64_t> shoot_id_for_uid(Connection& db, std::string_view uid) {
  return required(db.optional<std::int64_t>("SELECT id FROM shoots WHERE uid = ?1", uid));
}

SqlResult<std::int64_t> catalog_revision(Connection& db) {
  return db.one<std::int64_t>("SELECT revision FROM catalog_revision WHERE id = 1");
}

SnapshotResult<std::map<std::int64_t, UnrevisedFields>> unrevised_fields(
    Connection& db, std::span<const std::int64_t> ids) {
  // The ids travel as one bound text that json_each unpacks, so the statements stay the same
  // however many ids there are.
  const std::string listed = catalog::id_list(ids);
  std::map<std::int64_t, UnrevisedFields> fields;
  TRY(db.each<std::tuple<std::int64_t, bool, std::uint16_t>>(
      R"(
      SELECT i.id, i.keep_raw, i.rotation FROM json_each(?1) j JOIN images i ON i.id = j.value)",
      [&](auto&& row) {
        const auto& [id, keep_raw, rotation] = row;
        fields[id] = {.keep_raw = keep_raw, .rotation = rotation};
      },
      listed));
  TRY(db.each<std::pair<std::int64_t, std::string>>(
      R"(
      SELECT m.image_id, t.name FROM json_each(?1) j
      JOIN image_tags m ON m.image_id = j.value JOIN tags t ON t.id = m.tag_id
      ORDER BY m.image_id, t.name)",
      [&](std::pair<std::int64_t, std::string>&& tag) {
        // The first statement creates the entries and this one only adds to them; a tag whose
        // photo has no entry is dropped, so that a photo absent from the first pass does not
        // appear with default fields.
        if (const auto photo = fields.find(tag.first); photo != fields.end())
          photo->second.tags.push_back(std::move(tag.second));
      },
      listed));
  return fields;
}

SnapshotResult<ShootRoot> shoot_root(Connection& db, std::int64_t shoot_id) {
  std::vector<Path> files = TRY(files_of_shoot(db, shoot_id));
  // files_of_shoot fails rather than return an empty list, which common_folder depends on.
  const Path common = common_folder(files);
  if (auto imported = TRY(import_folder_above(db, shoot_id, common))) {
    return ShootRoot{std::move(*imported), std::move(files)};
  }
  const auto roots = TRY(db.all<std::string>("SELECT path FROM roots"));
  // Without an import folder, the common folder must lie in a library root. Files under roots /a
  // and /b meet at /, which is within neither, so the shoot has no root.
  if (std::ranges::none_of(roots,
                           [&](const auto& root) { return files::is_within(common, root); })) {
    return fail(Kind::no_shoot_root);
  }
  return ShootRoot{common, std::move(files)};
}

}  // namespace vorlen::handoff
