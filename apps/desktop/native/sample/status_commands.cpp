// What the interface asks of the sample: whether to offer it, how it stands, and whether a scope
// that it names involves it.

#include "base/json/union.h"
#include "base/overloaded.h"
#include "base/text.h"
#include "catalog/roots/sample.h"
#include "native/bridge/commands.h"
#include "native/import/jobs/import_jobs.h"
#include "native/library/catalog_state.h"
#include "native/library/sample_identity.h"
#include "native/sample/lifecycle.h"
#include "native/sample/preconditions.h"

namespace vorlen::sample_ipc {
namespace {

using library::CatalogState;

// Longest list of ids that an images scope may hold; a longer one is refused before any id is
// parsed.
constexpr std::size_t max_scope_ids = 1'000'000;
// Counted in bytes: a uid of 128 is looked up, one of 129 is an error.
constexpr std::size_t max_shoot_uid = 128;
// Caps the ids that a status lists. Completeness is judged by the length of that same list, so
// this must not fall below `pack::photo_count`, or a full import would count as failed.
constexpr std::size_t max_status_ids = 1'000;

// Turns a missing identity into an error, so that callers can pass it on with `TRY` and compare
// against a path that exists.
SampleResult<Path> sample_path(App& app) {
  const std::optional<Path> path = identity(app);
  if (!path) return fail(error());
  return *path;
}

// sample_offer

// Only a library without photos or shoots is offered the sample.
SqlResult<bool> invitation_eligible(sqlite::Connection& db) {
  // Each EXISTS can stop at its first row, so the check stays cheap in a large library. A single
  // photo or a single shoot is enough for false.
  return db.one<bool>(
      "SELECT NOT EXISTS (SELECT 1 FROM images) AND NOT EXISTS (SELECT 1 FROM shoots)");
}

// Whether the open library may be offered the sample, and where its catalog is; nothing when it
// may not.
SampleResult<std::optional<Path>> offered_catalog(CatalogState& catalog) {
  // Held until this function returns. The path is handed back by value, so the caller needs
  // neither the lock nor the connection to use it.
  const auto writer = catalog.lock();
  // The emptiness test must come first, since `is_normal` needs an open connection. No open
  // library is an ordinary "no" here, not an error.
  if (!*writer || !is_normal(**writer)) return std::nullopt;
  const bool is_empty = TRY(invitation_eligible(**writer).or_error(error()));
  if (!is_empty) return std::nullopt;
  const std::optional<Path> catalog_path = catalog_file(**writer);
  // A library that qualifies but has no catalog path is an error; an empty answer would read as
  // "not offered".
  if (!catalog_path) return fail(error());
  return catalog_path;
}

// The offer is claimed on the disk, which may be slow to sync it, once the catalog is let go.
SampleResult<bool> sample_offer(App& app, CatalogState& catalog) {
  // With the feature off the answer is a plain false, whereas `sample_status` fails in that case.
  if (!enabled::build(app).sample_library) return false;
  const std::optional<Path> catalog_path = TRY(offered_catalog(catalog));
  if (!catalog_path) return false;
  return claim_offer(TRY(data(app)), *catalog_path).or_error(error());
}

// sample_status

// Derives again what the open library holds of the sample. The catalog's lock and the service's
// are held, in that order.
SampleResult<void> refresh_catalog_status(sqlite::Connection* db, const Path& sample,
                                          SampleService::Inner& inner) {
  // What depends on the library is cleared before anything is looked up, so that an early return
  // or a failed query cannot leave the ids of a library that was open before.
  SampleStatus& status = inner.status;
  status.supported = db != nullptr && is_normal(*db);
  status.shoot_uid.reset();
  status.shared = false;
  status.image_ids.clear();
  // `ready` has to be proved again from the catalog below. While an attempt runs, the phase
  // belongs to that attempt and is not touched; an earlier `failed` also stays.
  if (!inner.running && status.phase == SamplePhase::ready) status.phase = SamplePhase::idle;
  if (!status.supported) return {};

  const auto sample_root = TRY(catalog::sample::root(*db, sample).or_error(error()));
  // Without a sample root the status keeps the phase from above: `idle`, or the failure of the
  // last attempt.
  if (!sample_root) return {};
  status.shoot_uid = catalog::sample::shoot_uid(sample_root->uid);
  status.shared = TRY(catalog::sample::shared(*db, sample).or_error(error()));
  const auto ids =
      TRY(db->all<std::int64_t>("SELECT id FROM images WHERE root_id = ?1 LIMIT ?2",
                                sample_root->id, static_cast<std::int64_t>(max_status_ids))
              .or_error(error()));
  for (const std::int64_t id : ids) status.image_ids.emplace_back(id);
  // The catalog decides the phase only between attempts, as a running import has part of its
  // photos in by nature. Exactly `photo_count` images make it `ready`; one fewer makes it `failed`
  // with `import`, which also replaces whatever failure was noted before.
  if (!inner.running) {
    const bool complete = status.image_ids.size() == pack::photo_count;
    status.phase = complete ? SamplePhase::ready : SamplePhase::failed;
    status.failure = complete ? std::nullopt : std::optional(SampleFailure::import);
  }
  return {};
}

// Copies the status out while both locks are held, so the answer is one consistent state. The
// identity is resolved before either lock is taken, and the catalog is locked before the service,
// the order that `refresh_catalog_status` expects.
SampleResult<SampleStatus> sample_status(App& app, SampleService& service, CatalogState& catalog) {
  if (!enabled::build(app).sample_library) return fail(error());
  const Path sample = TRY(sample_path(app));
  const auto writer = catalog.lock();
  auto inner = service.lock();
  // The refresh takes a null pointer for "no library open" and reports that as unsupported instead
  // of failing.
  TRY(refresh_catalog_status(*writer ? &**writer : nullptr, sample, *inner));
  return inner->status;
}

// sample_activity

struct LibraryScope {};
struct ImagesScope {
  std::vector<std::string> image_ids;
};
JSON_RECORD(ImagesScope, image_ids);
struct ShootScope {
  std::string shoot_uid;
};
JSON_RECORD(ShootScope, shoot_uid);
struct ImportScope {
  std::string job_id;
};
JSON_RECORD(ImportScope, job_id);
struct HandoffScope {
  std::string job_uid;
};
JSON_RECORD(HandoffScope, job_uid);

using SampleActivityScope =
    std::variant<LibraryScope, ImagesScope, ShootScope, ImportScope, HandoffScope>;
// The names follow the order of the variant's alternatives, so a new scope has to be added at the
// same place in both lists.
JSON_UNION(SampleActivityScope, tagged("kind"), library, images, shoot, import, handoff);

// Ids arrive as text and are parsed to 64-bit integers; one that does not parse fails the whole
// request. `contains` is asked only after every id is known to exist.
SampleResult<bool> images_activity(App& app, sqlite::Connection& db,
                                   const std::vector<std::string>& texts) {
  if (texts.size() > max_scope_ids) return fail(error());
  std::vector<std::int64_t> ids;
  for (const std::string& text : texts) {
    const std::optional<std::int64_t> id = text::parse_integer<std::int64_t>(text);
    if (!id) return fail(error());
    ids.push_back(*id);
  }
  // No images involve nothing, so the answer is false without a query.
  if (ids.empty()) return false;
  // The ids travel as one JSON array in one bound parameter, so the statement stays the same for
  // any length and does not meet SQLite's limit on parameters.
  const std::string list = json::write(ids);
  const auto found = TRY(db.one<std::int64_t>(R"(
      SELECT count(*) FROM images WHERE id IN (SELECT value FROM json_each(?1)))",
                                              list)
                             .or_error(error()));
  // IN counts an image once however often its id is repeated, so the comparison is with the
  // distinct ids. For 7, 7, 9 both counts are 2 when both images exist; without image 9 it is 1
  // against 2, an error.
  const auto distinct =
      TRY(db.one<std::int64_t>("SELECT count(DISTINCT value) FROM json_each(?1)", list)
              .or_error(error()));
  if (found != distinct) return fail(error());
  return contains(app, db, catalog::ImageIds(ids.begin(), ids.end())).or_error(error());
}

SampleResult<bool> sample_activity(App& app, CatalogState& catalog, import_ipc::ImportJobs& jobs,
                                   const SampleActivityScope& scope) {
  // The job is looked up before the catalog is locked, so that the lock is not held during that
  // lookup. A job without a database row is an error, not a "no".
  std::optional<std::int64_t> import_row;
  if (const auto* import = std::get_if<ImportScope>(&scope)) {
    import_row = jobs.database_job_id(import->job_id);
    if (!import_row) return fail(error());
  }
  const auto writer = catalog.lock();
  if (!*writer) return fail(error());
  sqlite::Connection& db = **writer;
  const Path sample = TRY(sample_path(app));
  // `std::visit` needs one return type from all branches; this brings the SQL results to
  // `SampleResult<bool>`.
  const auto answer = [](SqlResult<bool> result) { return std::move(result).or_error(error()); };
  return std::visit(
      Overloaded{
          [&](const LibraryScope&) -> SampleResult<bool> {
            return TRY(catalog::sample::root(db, sample).or_error(error())).has_value();
          },
          [&](const ImagesScope& images) { return images_activity(app, db, images.image_ids); },
          [&](const ShootScope& shoot) -> SampleResult<bool> {
            if (shoot.shoot_uid.empty() || shoot.shoot_uid.size() > max_shoot_uid) {
              return fail(error());
            }
            // True as soon as one image of the shoot lies under the root with the sample's path. A
            // uid that no shoot has gives false, unlike an unknown image id, which is an error.
            return answer(db.one<bool>(R"(
                SELECT EXISTS (SELECT 1 FROM shoot_images si JOIN shoots s ON s.id = si.shoot_id
                               JOIN images i ON i.id = si.image_id JOIN roots r ON r.id = i.root_id
                               WHERE s.uid = ?1 AND r.path = ?2))",
                                       shoot.shoot_uid, sample.native()));
          },
          [&](const ImportScope&) {
            // The row is set whenever this branch runs: an import scope without one was answered
            // before the lock.
            return answer(catalog::sample::import_activity(db, sample, *import_row));
          },
          [&](const HandoffScope& handoff) {
            return answer(catalog::sample::handoff_activity(db, sample, handoff.job_uid));
          },
      },
      scope);
}

}  // namespace

void add_status_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, sample_offer);
  table.document_type("SampleFailure", R"(
Why a sample attempt ended in `failed`. A fixed category, so the
renderer can say what went wrong and telemetry can count it without any detail.
Only `network` is a connection problem.
`network`: The download request or transfer failed.
`server`: The download server answered with an error.
`verify`: The download finished but did not match the pinned size, type or digest.
`storage`: The pack could not be stored, opened or checked in local app storage.
`in_use`: The installed pack belongs to another library that is still there.
`import`: The pack is ready but the import into this library did not finish.)");
  table.document_type("SampleStatus", "`failure`: Set only with `failed`.");
  table.document("sample_offer",
                 "Claims the offer of the sample photos for this empty library, once.");
  COMMAND(table, sync, sample_status);
  // The strings after the function name the parameters that the interface sends; here that is
  // `scope` alone.
  COMMAND(table, sync, sample_activity, "scope");
  table.document("sample_activity",
                 "Whether what the scope names involves the sample photos. Judged here from the "
                 "catalog, so that activity is counted only in anonymous buckets.");
}

}  // namespace vorlen::sample_ipc
