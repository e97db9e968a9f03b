/*
 * Works through the native photos without a fingerprint in batches, in order of id: one use of the
 * catalog reads a batch, then the files are fingerprinted, and a second use writes the findings.
 * `Backfill` carries a run's state from batch to batch: the report, with the id to go on from, and
 * the roots opened so far. A run ends when no photo is left after that id or when `may_proceed`
 * answers false.
 */
#include "catalog/roots/identity_backfill.h"

#include <map>

#include "catalog/store/image_source.h"
#include "files/digest.h"

namespace vorlen::catalog::identity_backfill {
namespace {

constexpr int batch_size = 64;

struct Pending {
  std::int64_t id;
  std::string root_path;
  std::string rel_path;
  std::optional<std::uint64_t> file_size;
};

struct Identity {
  std::uint64_t size;
  std::string quick_fp;
};

struct Finding {
  // Points into the batch that was examined, which must outlive the findings.
  const Pending* photo;
  std::optional<Identity> identity;  // Nothing for an unreadable photo.
};

SqlResult<std::vector<Pending>> next_batch(sqlite::Connection& db, std::int64_t after,
                                           bool retry_unreadable) {
  // An empty fingerprint counts as a missing one. Paging goes by id and not by offset, because
  // stored photos drop out of the result between batches.
  return db.all<Pending>(R"(
      SELECT i.id, r.path, i.rel_path, m.file_size
      FROM image_meta m JOIN images i ON i.id = m.image_id JOIN roots r ON r.id = i.root_id
      WHERE m.image_id > ?1 AND i.origin = 'native' AND NOT i.set_aside AND (m.quick_fp IS NULL OR m.quick_fp = '')
        AND (m.identity_check IS NULL OR (?2 AND m.identity_check = 'unreadable'))
      ORDER BY m.image_id LIMIT ?3)",
                         after, retry_unreadable, batch_size);
}

// A file of another size is not the one that was imported, and must not lend the photo its
// identity.
std::optional<Identity> identify(const files::Dir& root, const Pending& photo) {
  const std::optional<std::string> path =
      safe_relative_path(photo.rel_path, is_windows_style(photo.root_path));
  if (!path) return std::nullopt;
  const IoResult<files::File> file = root.open_file(*path, files::Links::beneath);
  const IoResult<files::Metadata> found = file ? file->metadata() : fail(file.error());
  // With 5000 bytes recorded, a file of 4800 is turned down. With no size recorded, the found size
  // is compared with itself and passes.
  if (!found || found->size != photo.file_size.value_or(found->size)) return std::nullopt;
  IoResult<std::string> quick_fp = files::fingerprint(*file, found->size);
  if (!quick_fp) return std::nullopt;
  return Identity{found->size, std::move(*quick_fp)};
}

// An import may have fingerprinted a photo meanwhile, and then that stands.
SqlResult<void> store(sqlite::Connection& db, const std::vector<Finding>& findings) {
  if (findings.empty()) return {};
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  for (const auto& [photo, identity] : findings) {
    // For an unreadable photo, ?2 and ?3 are NULL: the recorded size stays and the mark is set.
    // For a fingerprinted one the CASE has no ELSE and gives NULL, which clears an earlier mark.
    TRY(db.execute(R"(
        UPDATE image_meta
        SET quick_fp = ?2, file_size = COALESCE(?3, file_size),
            identity_check = CASE WHEN ?2 IS NULL THEN 'unreadable' END
        WHERE image_id = ?1 AND (quick_fp IS NULL OR quick_fp = ''))",
                   photo->id, identity ? std::optional(identity->quick_fp) : std::nullopt,
                   identity ? std::optional(identity->size) : std::nullopt));
  }
  return transaction.commit();
}

class Backfill {
 public:
  explicit Backfill(const Options& options) : options_(options), report_{options.resume_after} {}

  SqlResult<BackfillReport> run(const WithCatalog& with_catalog) {
    while (!report_.paused) {
      std::vector<Pending> batch;
      TRY(with_catalog([&](sqlite::Connection& db) -> SqlResult<void> {
        batch = TRY(next_batch(db, report_.resume_after, options_.retry_unreadable));
        return {};
      }));
      if (batch.empty()) break;
      const std::vector<Finding> findings = examine(batch);
      TRY(with_catalog([&](sqlite::Connection& db) { return store(db, findings); }));
      options_.progress(report_);
    }
    return report_;
  }

 private:
  std::vector<Finding> examine(const std::vector<Pending>& batch) {
    std::vector<Finding> findings;
    for (const Pending& photo : batch) {
      // Pausing leaves this photo for the next run; the findings made before it in the batch are
      // still stored.
      report_.paused = !options_.may_proceed();
      if (report_.paused) break;
      // Moves on even if the root cannot be opened. Such a photo is not marked, so the next query
      // would find it again and the run would not end.
      report_.resume_after = photo.id;
      if (const std::optional<files::Dir>& root = root_at(photo.root_path)) {
        findings.push_back({&photo, identify(*root, photo)});
        ++(findings.back().identity ? report_.fingerprinted : report_.unreadable);
      } else {
        ++report_.root_unavailable;
      }
    }
    return findings;
  }

  const std::optional<files::Dir>& root_at(const std::string& path) {
    // A root that could not be opened is remembered as empty and not tried again in this run.
    const auto [root, is_new] = roots_.try_emplace(path);
    if (is_new) root->second = options_.open_root(path).ok();
    return root->second;
  }

  const Options& options_;
  BackfillReport report_;
  std::map<std::string, std::optional<files::Dir>> roots_;
};

}  // namespace

// From the index of the photos without a fingerprint, which are few once a library has been
// checked, as the batches are read, rather than from every photo.
SqlResult<std::uint64_t> count_pending(sqlite::Connection& db) {
  // In SQLite, CROSS JOIN keeps `image_meta` as the outer loop, and INDEXED BY makes the query
  // fail rather than fall back to another plan.
  return db.one<std::uint64_t>(R"(
      SELECT count(*) FROM image_meta m INDEXED BY image_meta_unidentified
      CROSS JOIN images i ON i.id = m.image_id
      WHERE (m.quick_fp IS NULL OR m.quick_fp = '') AND i.origin = 'native'
        AND (m.identity_check IS NULL OR m.identity_check = 'unreadable'))");
}

SqlResult<BackfillReport> run(sqlite::Connection& db, const Options& options) {
  return run([&db](const auto& work) { return work(db); }, options);
}

SqlResult<BackfillReport> run(const WithCatalog& with_catalog, const Options& options) {
  return Backfill(options).run(with_catalog);
}

}  // namespace vorlen::catalog::identity_backfill
