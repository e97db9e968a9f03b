/*
 * Finds the new files that a waiting decision could mean, then reads each of them whole and stores
 * its hash in its Ready. The queries all come before the first read, so a slow drive does not hold
 * up the work on the connection. A file whose hash fails keeps an empty one, and only a failed
 * query ends the call with an error.
 */
#include "import/cataloguing/card_proof.h"

#include "files/digest.h"
#include "files/drive.h"
#include "import/stored_paths.h"

namespace vorlen::import {
namespace {

constexpr std::size_t read_size = 1 << 20;

// A JPEG needs an equal quick_fp. A file of another format also qualifies, whatever its quick_fp,
// once any waiting decision of the library has a raw_content_hash.
SqlResult<bool> card_import_proof(sqlite::Connection& db, std::string_view library,
                                  const Ready& file) {
  return db.one<bool>(R"(
      SELECT EXISTS(SELECT 1 FROM card_decisions
                    WHERE cloud_library_uid = ?1 AND cleared = 0 AND matched_photo_uid IS NULL
                      AND (quick_fp = ?2 OR (?3 AND raw_content_hash IS NOT NULL))))",
                      library, file.quick_fp, file.file.format != ImageFormat::jpeg);
}

// The pointers lead into `files`, which must stay in place while they are used.
SqlResult<std::vector<Ready*>> wanting_proof(sqlite::Connection& db, std::span<Ready> files) {
  // Without the setting the comparison is with NULL and finds no row, so the files are not queried
  // one by one.
  const auto library = TRY(db.optional<std::string>(R"(
      SELECT cloud_library_uid FROM card_decisions
      WHERE cloud_library_uid = (SELECT value ->> '$.library' FROM settings
                                 WHERE key = 'companion.sync.v1')
        AND cleared = 0 AND matched_photo_uid IS NULL
      LIMIT 1)"));
  std::vector<Ready*> wanted;
  if (!library) return wanted;
  for (Ready& file : files) {
    if (!file.file.content_hash && TRY(card_import_proof(db, *library, file)))
      wanted.push_back(&file);
  }
  return wanted;
}

IoResult<std::string> hash_unchanged(const files::Dir& root, const Ready& ready) {
  const files::File file = TRY(root.open_file(beneath_root(ready.file.rel)));
  const files::Metadata before = TRY(file.metadata());
  Bytes buffer(read_size);
  files::Digest digest = TRY(files::digest(file, buffer));
  const files::Metadata after = TRY(file.metadata());
  // The quick_fp shows a change since the file was first read, the size and time one during this
  // read.
  if (digest.quick_fp != ready.quick_fp || after.size != before.size ||
      after.modified != before.modified) {
    return fail(IoError{IoErrorKind::invalid_data, "the file changed while it was read"});
  }
  return std::move(digest.hash);
}

}  // namespace

ImportResult<void> prove_for_card_decisions(ImportEnv& env, const files::RootHandle& root,
                                            std::span<Ready> files, Duration patience,
                                            const CancellationToken& cancel) {
  const std::vector<Ready*> wanted =
      TRY(with_conn(env, [&](sqlite::Connection& db) { return wanting_proof(db, files); }));
  for (Ready* file : wanted) {
    const files::DriveRef drive =
        files::drive_of(*root, Path(std::string(beneath_root(file->file.rel))));
    // The call owns copies of the root handle and the file, so it can outlast this wait.
    std::optional<IoResult<std::string>> hash = drive->call(
        patience, [root, ready = *file] { return hash_unchanged(*root, ready); }, &cancel);
    file->file.content_hash = hash ? std::move(*hash).ok() : std::nullopt;
  }
  return {};
}

}  // namespace vorlen::import
