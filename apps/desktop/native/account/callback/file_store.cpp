/*
 * Keeps the pending sign-in as a small JSON file in one folder. Loading and saving apply the same
 * limits on entries and size, so save doesn't write a registry that load would refuse for either.
 * A missing file or folder counts as nothing pending, and other failures become a StorageError
 * without detail. Buffers that held the secrets are wiped before their results are checked.
 */
#include "native/account/callback/file_store.h"

#include "base/secret.h"
#include "base/uuid.h"
#include "files/dir.h"
#include "files/replace_file.h"
#include "native/account/wiped_json.h"

namespace vorlen::auth_callback {

using namespace json::options;
JSON_RECORD_WITH(PendingSignIn, strict, attempt_id, auth_generation, intent, state, verifier,
                 redirect, created_at);

namespace {

constexpr const char* file_name = "pending-sign-ins.json";
constexpr std::uint64_t max_file_bytes = 8192;

struct Registry {
  std::uint32_t schema = 2;
  std::vector<PendingSignIn> entries;
};
JSON_RECORD_WITH(Registry, strict, schema, entries);

}  // namespace

Result<std::vector<PendingSignIn>, StorageError> FileStore::load() {
  const IoResult<files::Dir> dir = files::Dir::open(folder_);
  if (!dir && dir.error().kind == IoErrorKind::not_found) return std::vector<PendingSignIn>();
  if (!dir) return fail(StorageError{});
  const IoResult<files::File> file = dir->open_file(file_name);
  if (!file && file.error().kind == IoErrorKind::not_found) return std::vector<PendingSignIn>();
  if (!file) return fail(StorageError{});
  IoResult<Bytes> bytes = file->read_all(max_file_bytes);
  if (!bytes) return fail(StorageError{});
  auto parsed = json::parse_secret(ByteView(*bytes).text());
  // Wiped before the parse result is looked at, so text that fails to parse doesn't stay in memory
  // either.
  wipe(*bytes);
  if (!parsed) return fail(StorageError{});
  const account::WipedValue held{std::move(*parsed)};  // It holds the verifier.
  auto registry = json::from_value<Registry>(held.value);
  if (!registry || registry->schema != 2 || registry->entries.size() > 1)
    return fail(StorageError{});
  // Moved, because a plain return of the member would copy the secrets.
  return std::move(registry->entries);
}

Result<void, StorageError> FileStore::save(const std::vector<PendingSignIn>& entries) {
  if (entries.size() > 1) return fail(StorageError{});
  std::string text = json::write(Registry{.entries = entries});
  const bool fits = text.size() <= max_file_bytes;
  // Text that is too long never reaches the disk, and the earlier file stays. The placeholder
  // result says nothing about that, so fits is tested again below. Mode 0600 lets only the owner
  // read or write the file.
  const IoResult<void> written =
      fits ? files::replace_file(folder_ / file_name, text, 0600) : IoResult<void>();
  wipe(text);
  if (!fits || !written) return fail(StorageError{});
  return {};
}

Result<void, StorageError> FileStore::quarantine() {
  const std::string aside = "pending-sign-ins.quarantine-" + std::to_string(unix_now(clock_)) +
                            "-" + Uuid::v4().simple() + ".json";
  const IoResult<files::Dir> dir = files::Dir::open(folder_);
  if (!dir)
    return dir.error().kind == IoErrorKind::not_found ? Result<void, StorageError>()
                                                      : fail(StorageError{});
  // Won't overwrite an earlier quarantined file. With no file to move there is nothing to set
  // aside, which counts as success.
  const IoResult<void> moved = dir->rename_noreplace(file_name, *dir, aside);
  if (moved || moved.error().kind == IoErrorKind::not_found) return {};
  return fail(StorageError{});
}

}  // namespace vorlen::auth_callback
