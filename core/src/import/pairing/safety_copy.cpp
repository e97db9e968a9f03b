/*
 * Copies the catalog into a file with a provisional name, verifies it, and later either gives it a
 * final name or removes it. `take` makes the copy, `open` lets a caller work on it, and `keep`
 * publishes it and thins out older ones. While `partial_name_` is set, the destructor deletes the
 * file. The names carry the age and the writing process, which `prune` and
 * `cleanup_stale_partials` read back.
 */
#include "import/pairing/safety_copy.h"

#include <fmt/core.h>
#include <signal.h>
#include <unistd.h>

#include <map>

#include "base/scope_exit.h"
#include "base/text.h"
#include "base/thread.h"
#include "catalog/store/backup.h"
#include "catalog/store/connection_setup.h"

namespace vorlen::import::pairing {
namespace {

using catalog::MigrationError;

constexpr std::string_view final_suffix = ".sqlite";
constexpr std::string_view partial_suffix = ".sqlite.partial";
constexpr std::size_t newest_kept = 2;
constexpr auto cancel_poll = std::chrono::milliseconds(20);

Path backups_beside(const Path& catalog) {
  return catalog.parent_path() / catalog::backups_folder_name;
}

std::string partial_name_of(std::string_view base_name) {
  return fmt::format("{}-p{}{}", base_name, getpid(), partial_suffix);
}

// "<catalog>-pre-v<version>-pairing-<milliseconds>-<n>", and for a partial copy "-p<process>".
struct CopyName {
  // Milliseconds first, then the number, so that comparing two ages puts the older copy first.
  std::pair<std::uint64_t, std::uint64_t> age;
  std::optional<pid_t> writer;
};

// Names that do not fit the pattern are refused, which keeps other files in the folder from being
// removed. After the prefix, "0012-pairing-5000-0" splits into four fields, and a partial name has
// a fifth such as "p812".
std::optional<CopyName> parse_name(const Path& catalog, std::string_view name) {
  const std::string prefix = catalog.stem().native() + "-pre-v";
  const bool is_partial = name.ends_with(partial_suffix);
  if (!name.starts_with(prefix) || !(is_partial || name.ends_with(final_suffix)))
    return std::nullopt;
  name.remove_suffix((is_partial ? partial_suffix : final_suffix).size());

  const std::vector<std::string_view> fields = text::split(name.substr(prefix.size()), '-');
  if (fields.size() != (is_partial ? 5 : 4) || fields[0].size() != 4 ||
      !text::is_decimal(fields[0]) || fields[1] != "pairing") {
    return std::nullopt;
  }
  const auto millis = text::parse_integer<std::uint64_t>(fields[2]);
  const auto number = text::parse_integer<std::uint64_t>(fields[3]);
  const auto writer = is_partial && fields[4].starts_with('p')
                          ? text::parse_integer<pid_t>(fields[4].substr(1))
                          : std::nullopt;
  if (!millis || !number || writer.has_value() != is_partial) return std::nullopt;
  return CopyName{{*millis, *number}, writer};
}

// Creates an empty partial file under the first base name that is free, and answers that name.
IoResult<std::string> reserve_name(const files::Dir& folder, std::string_view prefix) {
  for (int number = 0;; ++number) {
    std::string base_name = fmt::format("{}-{}", prefix, number);
    if (folder.stat(base_name + std::string(final_suffix))) continue;
    const IoResult<files::File> created = folder.create_new(partial_name_of(base_name));
    if (created) return base_name;
    // Any other error may come back for each number, and the loop has no limit of its own.
    if (created.error().kind != IoErrorKind::already_exists) return fail(created.error());
  }
}

RepairResult<void> copy_for_backup(sqlite::Connection& db, const Path& target,
                                   const CancellationToken& cancel) {
  const CancellationToken copied;
  const IoResult<Thread> watcher =
      Thread::spawn("pair-repair-stop", [&, db = db.interrupt_handle()] {
        // An interrupt that comes before the statement has started does nothing, so it is repeated
        // every 20 ms until the copying is over.
        while (!copied.wait_for(cancel_poll)) {
          if (cancel.is_cancelled()) db.interrupt();
        }
      });
  const ScopeExit end_watch([&] { copied.cancel(); });

  const SqlResult<std::int64_t> result = db.execute("VACUUM INTO ?1", target.native());
  // Asked before the result, so that an interrupted copy counts as cancelled and not as a failed
  // backup.
  if (cancel.is_cancelled()) return fail(RepairError::cancelled());
  if (!result) return fail(MigrationError::backup(target, result.error()));
  return {};
}

catalog::Migrated<void> verify(const Path& copy, int expected_version) {
  const catalog::Migrated<int> version = catalog::verify_catalog_file(copy);
  if (version == expected_version) return {};
  return fail(MigrationError::backup_unverified(
      copy, version ? fmt::format("expected version {}, found {}", expected_version, *version)
                    : version.error().message));
}

IoResult<void> prune(const Path& catalog, const files::Dir& folder) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> by_age;
  for (const files::DirEntry& entry : TRY(folder.list())) {
    const std::optional<CopyName> name = parse_name(catalog, entry.name);
    if (name && !name->writer) by_age.emplace(name->age, entry.name);
  }
  // Takes out the second oldest until three are left: of copies 1 to 6, it removes 2, 3 and 4 and
  // keeps 1, 5 and 6.
  while (by_age.size() > 1 + newest_kept) {
    TRY(folder.remove_file(by_age.extract(std::next(by_age.begin())).mapped()));
  }
  return folder.sync();
}

bool is_running(pid_t process) {
  // Signal 0 only tests whether the process exists; EPERM means that it does but may not be
  // signalled by this one. Zero and negative numbers would address process groups.
  return process > 0 && (kill(process, 0) == 0 || errno == EPERM);
}

}  // namespace

SafetyCopy::SafetyCopy(const Path& catalog, files::Dir folder, const std::string& base_name)
    : catalog_(catalog),
      folder_path_(backups_beside(catalog)),
      folder_(std::move(folder)),
      final_name_(base_name + std::string(final_suffix)),
      partial_name_(partial_name_of(base_name)) {}

// Empties the other's partial name explicitly, since a moved-from string need not be empty and the
// other's destructor would then remove the file.
SafetyCopy::SafetyCopy(SafetyCopy&& other) noexcept
    : catalog_(std::move(other.catalog_)),
      folder_path_(std::move(other.folder_path_)),
      folder_(std::move(other.folder_)),
      final_name_(std::move(other.final_name_)),
      partial_name_(std::exchange(other.partial_name_, {})) {}

SafetyCopy::~SafetyCopy() {
  if (!partial_name_.empty()) (void)folder_.remove_file(partial_name_);
}

RepairResult<SafetyCopy> SafetyCopy::take(sqlite::Connection& db, const CancellationToken& cancel,
                                          const Clock& clock) {
  const Path catalog = db.path();
  const auto file_failed = std::bind_front(MigrationError::backup_file, backups_beside(catalog));
  const int version = TRY(db.one<int>("PRAGMA user_version"));
  // A time before the epoch becomes 0, as a minus sign would add a field to the name.
  const std::string prefix = fmt::format("{}-pre-v{:04}-pairing-{}", catalog.stem().native(),
                                         version, std::max<std::int64_t>(clock.unix_millis(), 0));

  files::Dir folder = TRY(files::Dir::create_all(backups_beside(catalog)).map_error(file_failed));
  const std::string base_name = TRY(reserve_name(folder, prefix).map_error(file_failed));
  // Made before the file is filled, so that a failed or cancelled copy is removed on return.
  SafetyCopy copy(catalog, std::move(folder), base_name);
  TRY(copy_for_backup(db, copy.partial_path(), cancel));
  TRY(verify(copy.partial_path(), version));
  return copy;
}

SqlResult<sqlite::Connection> SafetyCopy::open() const {
  sqlite::Connection db = TRY(sqlite::Connection::open(partial_path(), sqlite::Access::read_write));
  // Not the writer's set-up: that would turn the verified copy to a write-ahead log.
  TRY(catalog::register_casefold(db));
  TRY(db.execute_batch("PRAGMA foreign_keys = ON"));
  return db;
}

RepairResult<Path> SafetyCopy::keep() && {
  const Path kept = folder_path_ / final_name_;
  TRY(publish().map_error(std::bind_front(MigrationError::backup_file, kept)));
  return kept;
}

IoResult<void> SafetyCopy::publish() {
  // The content is synced before the rename and the folder after it, so that the final name does
  // not stand for unwritten data after a crash, and older copies go only once the new one is
  // durable. If pruning fails, `keep` fails too, but the new copy stays.
  TRY(TRY(folder_.open_file(partial_name_)).sync());
  TRY(folder_.rename_noreplace(partial_name_, folder_, final_name_));
  partial_name_.clear();
  TRY(folder_.sync());
  return prune(catalog_, folder_);
}

IoResult<std::size_t> cleanup_stale_partials(const Path& catalog) {
  const IoResult<files::Dir> folder = files::Dir::open(backups_beside(catalog));
  if (!folder) return 0;
  std::size_t removed = 0;
  for (const files::DirEntry& entry : TRY(folder->list())) {
    const std::optional<CopyName> name = parse_name(catalog, entry.name);
    // A copy this process is still writing stays, as does one whose process number is in use
    // again.
    if (name && name->writer && !is_running(*name->writer) &&
        entry.kind == files::FileKind::regular) {
      TRY(folder->remove_file(entry.name));
      ++removed;
    }
  }
  if (removed > 0) TRY(folder->sync());
  return removed;
}

}  // namespace vorlen::import::pairing
