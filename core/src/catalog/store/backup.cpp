/*
 * Copies the open catalog into the backups folder and puts such a copy back in the catalog's
 * place. A backup is written under a partial name, verified, synced and only then renamed. A
 * restore stages a verified copy in the library and writes a journal, which is the point of
 * decision: before it the staged copy is thrown away, after it `finish_restore` carries the swap
 * through, also on a later run. Upgrades first look for an earlier backup that still matches the
 * catalog, and prune old ones after making a new one.
 */
#include "catalog/store/backup.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/civil_time.h"
#include "base/clock.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "files/replace_file.h"

namespace vorlen::catalog {
namespace {

using files::Dir;

constexpr std::string_view partial_backup_name = ".vorlen-backup-partial";
constexpr std::size_t copy_chunk_bytes = 1 << 20;
constexpr std::size_t upgrade_backups_kept = 3;

// The time has a fixed width, with 7 milliseconds written as 007, so that sorting the text sorts
// by age. It must hold no hyphen, because `parse_upgrade_backup` splits the name there.
std::string backup_name(const Path& catalog, std::string_view reason) {
  const std::int64_t now = system_clock().unix_millis();
  return fmt::format("{}-{}-{}{:03}Z.sqlite", catalog.stem().native(), reason,
                     format_time("%Y%m%dT%H%M%S", now / 1000), now % 1000);
}

IoResult<Dir> prepare_backups_folder(const Path& library) {
  const Dir parent = TRY(Dir::open(library));
  // The parent is synced so that a newly made folder outlives a crash. A partial file left in it
  // has to go, since VACUUM INTO refuses a target that already has content.
  Dir folder = TRY(parent.ensure_dir(backups_folder_name));
  TRY(parent.sync());
  (void)folder.remove_file(partial_backup_name);  // Left by a crash.
  return folder;
}

// The copy holds the pages in use, and the updates that follow it need room of their own.
Migrated<void> require_room(sqlite::Connection& db, const Dir& folder, const Path& backup) {
  const std::int64_t used = TRY(db.one<std::int64_t>(
      "SELECT (page_count - freelist_count) * page_size "
      "FROM pragma_page_count(), pragma_freelist_count(), pragma_page_size()"));
  // A tenth more than the pages in use, and 16 MiB on top. With 1000 pages of 4096 bytes, 200 of
  // them free, 3276800 bytes are in use and 20381696 are asked for.
  const std::uint64_t needed = static_cast<std::uint64_t>(used) * 11 / 10 + (16 << 20);
  const files::DiskSpace space =
      TRY(folder.space().map_error(std::bind_front(MigrationError::backup_file, backup)));
  if (space.available < needed)
    return fail(MigrationError::no_room(backup, needed, space.available));
  return {};
}

// The content is synced before the rename, so that the final name never leads to a half-written
// file after a crash. The last sync makes the rename itself lasting.
IoResult<void> publish_backup(const Dir& folder, std::string_view name) {
  TRY(TRY(folder.open_file(partial_backup_name)).sync());
  TRY(folder.rename(partial_backup_name, folder, name));
  return folder.sync();
}

// Checks the file at `copy`, but reports a failure under `known_as`, because the temporary name
// would mean nothing to the user.
Migrated<void> verify_copy(const Path& copy, const Path& known_as, Migrations migrations) {
  const Migrated<int> version = verify_catalog_file(copy, migrations);
  if (!version) return fail(MigrationError::backup_unverified(known_as, version.error().message));
  return {};
}

MigrationError restore_failed(const IoError& error) {
  return {MigrationError::Kind::restore, "the restore could not be completed: " + error.message};
}

IoResult<void> stage_copy(const Dir& library, const Path& backup) {
  const files::File source = TRY(files::open_path(backup));
  // Created in the library itself, so that the later renames stay within one file system.
  files::TempFile copy = TRY(files::TempFile::create(library));
  Bytes chunk(copy_chunk_bytes);
  // A short read is no error, as the offset moves by what was read. Only a read of zero bytes ends
  // the copy.
  for (std::uint64_t offset = 0;;) {
    const std::size_t count = TRY(source.read_at(offset, chunk));
    if (count == 0) break;
    TRY(copy.write_all(ByteView(chunk).first(count)));
    offset += count;
  }
  TRY(copy.sync());
  TRY(std::move(copy).publish_as(restore_staged_name));
  return library.sync();
}

// Only a clear "not found" counts as absent. After any other failure the entry is taken to be
// there, so that the caller goes on to act on it and meets the error instead of skipping a step.
bool is_absent(const IoResult<files::Metadata>& entry) {
  return !entry && entry.error().kind == IoErrorKind::not_found;
}

// The old log goes first, and for good: replayed onto the new file it would ruin it.
IoResult<void> swap_in_staged(const Dir& library) {
  for (const std::string_view suffix : side_file_suffixes) {
    const std::string side_file = fmt::format("{}{}", catalog_file_name, suffix);
    // A run that was interrupted may have removed some of these already, so a missing one is
    // passed over.
    if (!is_absent(library.stat(side_file))) TRY(library.remove_file(side_file));
  }
  // The removals must be on the disk before the rename. Otherwise a crash could keep the rename
  // and bring back the old log beside the new file.
  TRY(library.sync());
  TRY(library.rename(restore_staged_name, library, catalog_file_name));
  return library.sync();
}

// Can be run again after a crash at any step. A missing staged file means that the rename has
// already happened, and only the journal is left to remove. The journal goes last, because without
// it nothing would resume the swap.
IoResult<void> finish_restore(const Dir& library) {
  if (!is_absent(library.stat(restore_staged_name))) TRY(swap_in_staged(library));
  TRY(library.remove_file(restore_journal_name));
  return library.sync();
}

std::string upgrade_reason(int version) {
  return fmt::format("v{}", version);
}

// The version and time of an upgrade's backup, from a name that `backup_name` gave it.
struct UpgradeBackup {
  int version = 0;
  std::string time;
};

// For a catalog with the stem "catalog", "catalog-v7-20240102T030405006Z.sqlite" gives version 7
// and the time after the second hyphen. Backups made for other reasons give nothing, and so are
// neither reused nor pruned.
std::optional<UpgradeBackup> parse_upgrade_backup(const Path& catalog, std::string_view name) {
  const std::string prefix = catalog.stem().native() + "-v";
  constexpr std::string_view suffix = ".sqlite";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::vector<std::string_view> fields = text::split(name, '-');
  if (fields.size() != 2 || !text::is_decimal(fields[0])) return std::nullopt;
  const std::optional<int> version = text::parse_integer<int>(fields[0]);
  if (!version) return std::nullopt;
  return UpgradeBackup{*version, std::string(fields[1])};
}

SqlResult<std::optional<std::int64_t>> revision_of(sqlite::Connection& db) {
  // A catalog without the table has no revision, which is an empty answer and not an error.
  const bool counted = TRY(
      db.one<bool>("SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'catalog_revision')"));
  if (!counted) return std::optional<std::int64_t>();
  return std::optional(TRY(db.one<std::int64_t>("SELECT revision FROM catalog_revision")));
}

// Whether `backup` still holds what the catalog holds: it reads as a whole at the same version,
// and the catalog's revision, where it keeps one, has not moved since.
bool still_holds(sqlite::Connection& db, const Path& backup, int version, Migrations migrations) {
  // A failed check holds no version, so it compares unequal as well.
  if (verify_catalog_file(backup, migrations) != version) return false;
  SqlResult<sqlite::Connection> copy = sqlite::Connection::open(backup, sqlite::Access::read_only);
  if (!copy) return false;
  const auto then = revision_of(*copy);
  const auto now = revision_of(db);
  // Two catalogs that both lack a revision compare equal, and then the version alone decides. A
  // revision that could not be read never counts as a match.
  return then && now && *then == *now;
}

std::vector<std::pair<std::string, std::string>> upgrade_backups_by_age(
    const Path& catalog, const std::vector<files::DirEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> found;  // Time, then name.
  for (const files::DirEntry& entry : entries) {
    if (entry.kind != files::FileKind::regular) continue;
    if (const auto backup = parse_upgrade_backup(catalog, entry.name)) {
      found.emplace_back(backup->time, entry.name);
    }
  }
  // Oldest first, whatever the version: the time is compared before the name, so v10 does not sort
  // ahead of v9.
  std::ranges::sort(found);
  return found;
}

// Tries the newest first. A folder that cannot be listed gives nothing, which costs a new backup
// but does not stop the upgrade.
std::optional<Path> reusable_backup(sqlite::Connection& db, const Dir& folder, int version,
                                    Migrations migrations) {
  const Path catalog = db.path();
  const IoResult<std::vector<files::DirEntry>> entries = folder.list();
  if (!entries) return std::nullopt;
  auto backups = upgrade_backups_by_age(catalog, *entries);
  for (auto newest = backups.rbegin(); newest != backups.rend(); ++newest) {
    // The parse cannot come back empty here, because the list holds only names that it has already
    // accepted.
    if (parse_upgrade_backup(catalog, newest->second)->version != version) continue;
    const Path path = catalog.parent_path() / backups_folder_name / newest->second;
    if (still_holds(db, path, version, migrations)) return path;
  }
  return std::nullopt;
}

// Failing to tidy up costs space, not safety, so it does not stop the upgrade.
void prune_upgrade_backups(const Path& catalog, const Dir& folder) {
  const IoResult<std::vector<files::DirEntry>> entries = folder.list();
  if (!entries) return;
  auto backups = upgrade_backups_by_age(catalog, *entries);
  // Of five backups the two oldest go, counted over all versions together. An entry leaves the
  // list even if its file could not be removed, so the loop ends.
  while (backups.size() > upgrade_backups_kept) {
    (void)folder.remove_file(backups.front().second);
    backups.erase(backups.begin());
  }
  (void)folder.sync();
}

}  // namespace

Migrated<Path> back_up_before_upgrade(sqlite::Connection& db, int version, Migrations migrations) {
  const Path folder_path = Path(db.path()).parent_path() / backups_folder_name;
  // On the first upgrade the folder may not exist yet. That is no failure, since `back_up_catalog`
  // creates it.
  if (const IoResult<Dir> folder = Dir::open(folder_path)) {
    if (auto kept = reusable_backup(db, *folder, version, migrations)) return std::move(*kept);
  }
  Path backup = TRY(back_up_catalog(db, upgrade_reason(version), migrations));
  // Pruning waits until the new backup is in place, so a failed attempt deletes none of the older
  // ones. The new one counts among those kept.
  if (const IoResult<Dir> folder = Dir::open(folder_path)) {
    prune_upgrade_backups(db.path(), *folder);
  }
  return backup;
}

Migrated<Path> back_up_catalog(sqlite::Connection& db, std::string_view reason,
                               Migrations migrations) {
  const Path catalog = db.path();
  const Path folder_path = catalog.parent_path() / backups_folder_name;
  const Path backup = folder_path / backup_name(catalog, reason);
  const Path partial = folder_path / partial_backup_name;
  const auto file_failed = std::bind_front(MigrationError::backup_file, backup);

  const Dir folder = TRY(prepare_backups_folder(catalog.parent_path()).map_error(file_failed));
  TRY(require_room(db, folder, backup));
  // Set before the copy starts, so that a failure while writing, verifying or publishing leaves no
  // partial file. After a successful publish the name is gone and the removal finds nothing.
  const ScopeExit drop_partial([&] { (void)folder.remove_file(partial_backup_name); });
  // SQLite refuses to VACUUM inside a transaction. The result is a single compact file that needs
  // no log beside it.
  TRY(db.execute("VACUUM INTO ?1", partial.native())
          .map_error(std::bind_front(MigrationError::backup, backup)));
  TRY(verify_copy(partial, backup, migrations));
  TRY(publish_backup(folder, backup.filename().native()).map_error(file_failed));
  return backup;
}

Migrated<void> restore_backup(const CatalogLease& lease, const Path& backup) {
  // An earlier restore has to be settled first. If its journal still stood while a new copy was
  // being staged, a crash would let the next run swap in a copy that had not been verified.
  TRY(complete_interrupted_restore(lease));
  TRY(stage_copy(lease.dir(), backup)
          .map_error(std::bind_front(MigrationError::backup_file, backup)));
  ScopeExit drop_staged([&] { (void)lease.dir().remove_file(restore_staged_name); });
  TRY(verify_copy(lease.folder() / restore_staged_name, backup, all_migrations()));
  // From here on the restore is decided. The journal may be written only once the staged copy is
  // verified, because `finish_restore` swaps it in without another look.
  TRY(files::replace_file(lease.dir(), restore_journal_name, backup.filename().native())
          .map_error(restore_failed));
  // The swap needs the staged file now, and if it fails, a later run needs it too.
  drop_staged.dismiss();
  return finish_restore(lease.dir()).map_error(restore_failed);
}

bool has_interrupted_restore(const CatalogLease& lease) {
  return !is_absent(lease.dir().stat(restore_journal_name));
}

Migrated<void> complete_interrupted_restore(const CatalogLease& lease) {
  // Only the journal's existence decides; the backup's name inside it is not read here.
  if (has_interrupted_restore(lease)) return finish_restore(lease.dir()).map_error(restore_failed);
  (void)lease.dir().remove_file(restore_staged_name);  // Of a restore that was never decided.
  return {};
}

}  // namespace vorlen::catalog
