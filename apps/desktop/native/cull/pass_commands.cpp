/*
 * Answers the page's commands for a cull pass, from start to finish, and passes on its signals of
 * culling activity. `PassState` holds the pass; the commands that work on it run in
 * `with_active_pass`, under the pass lock and on the pass's own reader, and get `not_found` for an
 * id that is not the held one. Progress goes out with its counts narrowed to 32 bits. A finish is
 * planned on the reader but committed on the catalog's writer, so the catalog lock is taken inside
 * the pass lock.
 */
#include <algorithm>
#include <limits>

#include "base/json/union.h"
#include "native/cull/activity.h"
#include "native/cull/commands.h"
#include "native/cull/editing.h"
#include "native/cull/pass_state.h"

namespace vorlen::cull {
namespace {

using catalog::CullState;
using catalog::PassScope;
using catalog::PassSession;

// How often a finish is planned and committed before it gives up with `revision_conflict`.
constexpr int max_finish_attempts = 3;

// Shared by two commands: a start without a `scope` covers all photos, while `cull_pass_active`
// looks at the shoot alone and ignores the scope.
struct PassStartRequest {
  std::string shoot_id;
  std::optional<PassScope> scope;
};
JSON_RECORD(PassStartRequest, shoot_id, scope);

struct PassRequest {
  std::string pass_id;
};
JSON_RECORD(PassRequest, pass_id);

struct PassVisitRequest {
  std::string pass_id;
  std::string image_id;
};
JSON_RECORD(PassVisitRequest, pass_id, image_id);

// Counts travel as 32-bit numbers, the largest standing for any more.
struct PassProgressDto {
  std::string pass_id;
  std::string shoot_id;
  std::uint32_t eligible = 0;
  std::uint32_t visited = 0;
  std::uint32_t decided = 0;
  std::uint32_t picks = 0;
  std::uint32_t rejects = 0;
  std::uint32_t maybes = 0;
  std::uint32_t new_photos = 0;
  std::uint32_t no_longer_in_shoot = 0;
  std::uint32_t snapshot_total = 0;
  bool completed = false;
  std::uint32_t passes_before = 0;
  PassScope scope = PassScope::all;
  // The eligible photos neither decided nor visited, as a finish that is refused counts them.
  std::uint32_t remaining = 0;
};
JSON_RECORD(PassProgressDto, pass_id, shoot_id, eligible, visited, decided, picks, rejects, maybes,
            new_photos, no_longer_in_shoot, snapshot_total, completed, passes_before, scope,
            remaining);

struct PassSummaryDto {
  std::uint64_t decided = 0;
  std::uint64_t picks = 0;
  std::uint64_t rejects = 0;
  std::uint64_t maybes = 0;
  std::uint64_t no_longer_in_shoot = 0;
  std::uint64_t passes = 0;  // This one included.
};
JSON_RECORD(PassSummaryDto, decided, picks, rejects, maybes, no_longer_in_shoot, passes);

// Has no fields, so the `kind` tag is the whole answer.
struct Ready {};
struct Completed {
  PassSummaryDto summary;
};
JSON_RECORD(Completed, summary);
// An ordinary answer and not an error, in the same shape from a check and from a finish, so the
// page can treat both alike.
struct Incomplete {
  std::uint64_t remaining = 0;
  browse::OptionalDecimal first_unvisited;
};
JSON_RECORD(Incomplete, remaining, first_unvisited);

using PassCheckDto = std::variant<Ready, Incomplete>;
// The tags stand in the order of the variant's alternatives, so a change to one has to be made to
// the other.
JSON_UNION(PassCheckDto, tagged("kind"), ready, incomplete);
using PassFinishDto = std::variant<Completed, Incomplete>;
JSON_UNION(PassFinishDto, tagged("kind"), completed, incomplete);

// Clamps where a bare cast would wrap: 4,294,967,296 becomes 4,294,967,295 and not 0.
std::uint32_t narrowed(std::uint64_t count) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

PassProgressDto progress_dto(const catalog::PassProgress& progress) {
  // The decisions come from the same tally as `eligible`, so they leave out photos that it does
  // not count.
  return {.pass_id = progress.pass_uid,
          .shoot_id = progress.shoot_uid,
          .eligible = narrowed(progress.eligible.total()),
          .visited = narrowed(progress.visited),
          .decided = narrowed(progress.eligible.decided()),
          .picks = narrowed(progress.eligible[CullState::pick]),
          .rejects = narrowed(progress.eligible[CullState::reject]),
          .maybes = narrowed(progress.eligible[CullState::maybe]),
          .new_photos = narrowed(progress.new_photos),
          .no_longer_in_shoot = narrowed(progress.no_longer_in_shoot),
          .snapshot_total = narrowed(progress.snapshot_total),
          .completed = progress.completed(),
          .passes_before = narrowed(progress.passes_before),
          .scope = progress.scope,
          .remaining = narrowed(progress.remaining)};
}

PassSummaryDto summary_dto(const catalog::PassProgress& progress) {
  // Goes through the narrowed counts, so these stop at the 32-bit maximum too, although their
  // fields are wider. `passes` alone is read straight from the progress, as 0 if it has no
  // `passes_after`. The values are placed by position and have to follow the order of
  // `PassSummaryDto`.
  const PassProgressDto counts = progress_dto(progress);
  return {counts.decided,
          counts.picks,
          counts.rejects,
          counts.maybes,
          counts.no_longer_in_shoot,
          progress.passes_after.value_or(0)};
}

// Calls a method of the session and answers how the pass stands afterwards.
template <class Method, class... Args>
BoundaryResult<PassProgressDto> advance(PassState& passes, std::string_view pass_id, Method method,
                                        Args... args) {
  // The pass lock is held over both the call and the reading of the progress, so the counts are
  // those that this call left and not those of another command.
  return passes.with_active_pass(
      pass_id, [&](PassSession& pass, sqlite::Connection& db) -> BoundaryResult<PassProgressDto> {
        // Only an error matters here: it returns before the progress is read, and whatever else
        // the method answers is dropped.
        TRY((pass.*method)(db, args...));
        return progress_dto(pass.progress());
      });
}

BoundaryResult<PassFinishDto> finish_pass(App& app, PassSession& pass, sqlite::Connection& reader) {
  // Read before the commit, as the pass may be completed afterwards. Finishing a completed pass
  // again then announces no change.
  const bool was_completed = pass.progress().completed();
  for (int attempt = 0; attempt < max_finish_attempts; ++attempt) {
    // Planned afresh on each attempt, because a commit that answered false has shown the last plan
    // to be of no more use.
    const catalog::FinishPlan plan = TRY(pass.plan_finish(reader));
    // Photos still to be seen end the finish at once; only a commit that answers false leads to
    // another attempt.
    if (!plan.ready) return PassFinishDto(Incomplete{plan.remaining, plan.first_unvisited});
    // `edit_catalog` may call this twice for one plan, if the library's drive was lost and came
    // back.
    const auto commit = [&](sqlite::Connection& writer) {
      return pass.commit_finish(writer, plan);
    };
    // False tries again, while an error leaves the function through TRY. Two false answers and
    // then a true one still finish the pass; a third false one falls out of the loop into the
    // conflict.
    if (!TRY(edit_catalog(app, commit))) continue;
    publish_if(app, !was_completed);
    return PassFinishDto(Completed{summary_dto(pass.progress())});
  }
  return fail(ImportErrorCode::revision_conflict);
}

BoundaryResult<PassProgressDto> cull_pass_start(PassState& passes,
                                                const PassStartRequest& request) {
  return progress_dto(TRY(passes.start(request.shoot_id, request.scope.value_or(PassScope::all))));
}

std::optional<PassProgressDto> cull_pass_active(PassState& passes,
                                                const PassStartRequest& request) {
  // Asks without using the pass, so one whose library was left is still told about here, and is
  // not dropped as `with_active_pass` would drop it.
  const auto progress = passes.running_on(request.shoot_id);
  return progress ? std::optional(progress_dto(*progress)) : std::nullopt;
}

void cull_pass_cancel(PassState& passes, const PassRequest& request) {
  // An id other than the held one is passed over without an error, so a late cancel cannot end a
  // pass started since.
  passes.cancel(request.pass_id);
}

BoundaryResult<PassProgressDto> cull_pass_visit(PassState& passes,
                                                const PassVisitRequest& request) {
  // Takes the lenient form, where the grid's commands keep to the default, canonical one. The id
  // is parsed before the pass lock is taken.
  const catalog::ImageId id = TRY(parse_id(request.image_id, IdForm::lenient));
  return advance(passes, request.pass_id, &PassSession::visit, id);
}

BoundaryResult<PassProgressDto> cull_pass_refresh(PassState& passes, const PassRequest& request) {
  return advance(passes, request.pass_id, &PassSession::refresh_if_changed);
}

BoundaryResult<PassProgressDto> cull_pass_include_new(PassState& passes,
                                                      const PassRequest& request) {
  return advance(passes, request.pass_id, &PassSession::include_new);
}

BoundaryResult<std::vector<json::Decimal>> cull_pass_visible_ids(PassState& passes,
                                                                 const PassRequest& request) {
  return passes.with_active_pass(
      request.pass_id,
      [](PassSession& pass, sqlite::Connection& db) -> BoundaryResult<std::vector<json::Decimal>> {
        // Any other scope is refused before the catalog is queried.
        if (pass.progress().scope != PassScope::picks_and_maybes) {
          return fail(ImportErrorCode::invalid_import_request);
        }
        return browse::decimals(TRY(pass.visible_ids(db)));
      });
}

BoundaryResult<std::vector<json::Decimal>> cull_pass_unvisited_ids(PassState& passes,
                                                                   const PassRequest& request) {
  return passes.with_active_pass(
      request.pass_id,
      [](PassSession& pass, sqlite::Connection& db) -> BoundaryResult<std::vector<json::Decimal>> {
        return browse::decimals(TRY(pass.unvisited_ids(db)));
      });
}

BoundaryResult<PassCheckDto> cull_pass_check(PassState& passes, const PassRequest& request) {
  return passes.with_active_pass(
      request.pass_id,
      [](PassSession& pass, sqlite::Connection& db) -> BoundaryResult<PassCheckDto> {
        // The same plan that a finish makes, with nothing committed. `Ready` holds for this moment
        // only: the finish plans again and may still answer `Incomplete`.
        const catalog::FinishPlan plan = TRY(pass.plan_finish(db));
        if (plan.ready) return PassCheckDto(Ready{});
        return PassCheckDto(Incomplete{plan.remaining, plan.first_unvisited});
      });
}

BoundaryResult<PassFinishDto> cull_pass_finish(App& app, PassState& passes,
                                               const PassRequest& request) {
  // Holds the pass lock through every attempt, so no visit, cancel or new start can change the
  // pass between plan and commit. A caller that already held the catalog lock would take the two
  // in the wrong order.
  return passes.with_active_pass(request.pass_id, [&](PassSession& pass, sqlite::Connection& db) {
    return finish_pass(app, pass, db);
  });
}

void cull_activity_ping(CullActivity& activity) {
  activity.ping();
}

void cull_activity_stop(CullActivity& activity) {
  activity.stop();
}

}  // namespace

void add_pass_commands(bridge::CommandTable& table) {
  COMMAND(table, async, cull_pass_start, "request");
  COMMAND(table, sync, cull_pass_active, "request");
  COMMAND(table, sync, cull_pass_cancel, "request");
  table.document(
      "cull_pass_cancel",
      "Ends the pass without counting it: the user left the loupe or chose another scope.");
  // Has to stay `sync`: the commands listed under `reads` are tied to `bridge::sync_queue` so that
  // they count the visits made there.
  COMMAND(table, sync, cull_pass_visit, "request");
  COMMAND(table, async, cull_pass_refresh, "request");
  COMMAND(table, async, cull_pass_include_new, "request");
  COMMAND(table, async, cull_pass_visible_ids, "request");
  COMMAND(table, async, cull_pass_unvisited_ids, "request");
  table.document("cull_pass_unvisited_ids",
                 "The photos that keep the pass from finishing, for the page to choose the first "
                 "of them in the order that it shows them.");
  COMMAND(table, async, cull_pass_check, "request");
  // The one command here that edits the catalog; the others go no further than the pass, its
  // reader or the activity.
  LIBRARY_COMMAND(table, async, cull_pass_finish, "request");
  // They count the visits and decisions, which land on the command thread.
  table.reads(
      {"cull_pass_start", "cull_pass_refresh", "cull_pass_include_new", "cull_pass_visible_ids",
       "cull_pass_unvisited_ids", "cull_pass_check", "cull_pass_finish"},
      {bridge::sync_queue});
  COMMAND(table, sync, cull_activity_ping);
  table.document("cull_activity_ping",
                 "The user is culling, so background preview upgrades wait. Send it at most about "
                 "once a second.");
  COMMAND(table, sync, cull_activity_stop);
  table.document("cull_activity_stop",
                 "The user left the loupe, so background preview upgrades may go on.");
}

}  // namespace vorlen::cull
