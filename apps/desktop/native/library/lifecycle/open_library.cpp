#include "native/library/lifecycle/open_library.h"

#include "base/log.h"
#include "catalog/edits/removal/trash.h"
#include "catalog/store/backup.h"
#include "catalog/store/open.h"
#include "files/bounded.h"
#include "files/replace_file.h"
#include "native/bridge/reporting.h"
#include "native/library/catalog_state.h"
#include "native/library/lifecycle/stale_creations.h"
#include "native/library/lifecycle/v1_refusal.h"

namespace vorlen::library {
namespace {

using namespace std::string_view_literals;
using catalog::catalog_file_name;
using catalog::CatalogLease;

// Of SQLite's file format.
constexpr std::string_view sqlite_magic = "SQLite format 3\0"sv;
constexpr std::size_t header_bytes = 100;
constexpr std::size_t format_versions_offset = 18;
constexpr std::uint16_t both_versions_wal = 0x0202;
constexpr std::size_t application_id_offset = 68;
constexpr std::uint64_t wal_header_bytes = 32;

LibraryError catalog_unreadable(const IoError& error) {
  if (error.kind == IoErrorKind::not_found) {
    return {LibraryErrorCode::not_found, "No Vorlen library was found in that folder."};
  }
  const bool is_wrong_thing =
      error.kind == IoErrorKind::invalid_input || error.kind == IoErrorKind::unexpected_eof;
  return is_wrong_thing ? not_a_library() : unreadable_library(classify(error));
}

LibraryResult<void> refuse_linked_catalog(const files::Dir& folder) {
  const IoResult<files::Metadata> entry = folder.stat(catalog_file_name);
  if (entry && entry->kind == files::FileKind::symlink) return fail(unusable_folder());
  return {};
}

bool has_logged_pages(const files::Dir& folder) {
  const IoResult<files::Metadata> log = folder.stat(std::string(catalog_file_name) + "-wal");
  return log && log->is_file() && log->size > wal_header_bytes;
}

// Only under the lease: closing this file would drop the locks of any connection that we had to it.
LibraryResult<void> validate_catalog(const files::Dir& folder) {
  std::array<std::uint8_t, header_bytes> bytes{};
  const files::File file = TRY(folder.open_file(catalog_file_name).map_error(catalog_unreadable));
  TRY(file.read_exact_at(0, bytes).map_error(catalog_unreadable));

  const ByteView header = bytes;
  const bool is_ours =
      header.u32(application_id_offset, Endian::big) == std::uint32_t{catalog::application_id};
  // The application id may not have left the log yet. Opening the catalog will tell.
  const bool may_be_ours = header.u16(format_versions_offset, Endian::big) == both_versions_wal &&
                           has_logged_pages(folder);
  if (header.starts_with(sqlite_magic) && (is_ours || may_be_ours)) return {};
  return fail(not_a_library());
}

bool has_lock_file(const files::Dir& folder) {
  const IoResult<files::Metadata> entry = folder.stat(catalog::lock_file_name);
  return entry || entry.error().kind != IoErrorKind::not_found;
}

// A folder that turned out to hold no library keeps nothing of the look, unless its lock file was
// there before. It goes while the lock is still held, so nobody else is using it.
LibraryResult<void> validate_or_tidy(const files::Dir& folder, bool had_lock) {
  LibraryResult<void> valid = validate_catalog(folder);
  if (!valid && valid.error().code == LibraryErrorCode::not_found && !had_lock) {
    (void)folder.remove_file(catalog::lock_file_name);
  }
  return valid;
}

LibraryResult<CatalogLease::Share> validate_existing(const Path& path, const Env& env) {
  const GuardedFolder folder = TRY(guard_folder(path, env));
  TRY(v1_refusal(folder, env));
  TRY(refuse_linked_catalog(folder.dir));
  const bool had_lock = has_lock_file(folder.dir);
  CatalogLease::Share lease =
      TRY(CatalogLease::acquire_in(folder.dir, env.identity).map_error(lock_error));
  // A catalog that is being replaced by a backup may well be past recognising.
  if (!catalog::has_interrupted_restore(*lease)) TRY(validate_or_tidy(folder.dir, had_lock));
  TRY(sidecars_safe(folder.dir, SideFiles::allowed));
  return lease;
}

// A crash may have left a temporary as large as the catalog, from restoring a backup. Only the
// lease holder writes here, so whatever of ours is older than this process is left over.
void remove_stale_temps(const files::Dir& library) {
  if (const auto swept = files::remove_stale_temp_files(library); !swept) {
    log_line("could not sweep the library's temporary files: {}", swept.error().message);
  }
}

}  // namespace

LibraryResult<CatalogLease::Share> validate_with_deadline(const Path& folder, const Env& env) {
  constexpr std::string_view too_long = "The library took too long to open.";
  // Its own looks are bounded, and may all hang; the deadline must not wait for a free one.
  auto answer = files::with_deadline(env.open_deadline, [folder, env] {
    return reported::catch_panic(std::nullopt, [&] { return validate_existing(folder, env); });
  });
  if (!answer) return fail(LibraryError{LibraryErrorCode::timed_out, std::string(too_long)});
  return TRY(std::move(*answer).or_error(unavailable(too_long, Failure::defect(ErrorCode::panic))));
}

LibraryResult<catalog::CatalogConnection> open_validated(CatalogLease::Share lease, const Env& env,
                                                         const catalog::UpgradeProgress& progress) {
  remove_stale_temps(lease->dir());
  remove_stale_creating(lease->dir(), env.identity);
  catalog::CatalogConnection db =
      TRY(catalog::open_catalog_leased(std::move(lease), catalog::all_migrations(), progress)
              .map_error([](const catalog::MigrationError& error) {
                log_line("could not open the catalog: {}", error.message);
                return migration_error(error);
              }));
  // A move to the Trash that was cut off after its files went, before their photos left.
  if (const auto finished = catalog::finish_cut_off_trash(db); !finished) {
    log_line("could not finish an interrupted move to the Trash: {}", finished.error().message);
  } else if (*finished > 0) {
    log_line("finished moving {} photos to the Trash", *finished);
  }
  if (const auto roots = CatalogState::list_roots(db); !roots) {
    log_line("could not list library roots: {}", roots.error().message);
    return fail(unreadable_library(Failure::defect(ErrorCode::database)));
  }
  return db;
}

}  // namespace vorlen::library
