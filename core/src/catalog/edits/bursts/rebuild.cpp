/*
 * Brings the stored bursts of a shoot up to date while others read and edit the catalog. Each try
 * opens its own reader, notes the writer's revision, plans from one read snapshot and then writes
 * in short transactions that stop with `conflict` once the revision has moved. New groups stay
 * hidden behind a marker row until a single update reveals them and hides the old ones. A conflict
 * leads to a fresh try, up to a limit, and what a successful try was built from is remembered so
 * that an unchanged shoot is not rewritten.
 */
#include "catalog/edits/bursts/rebuild.h"

#include <algorithm>
#include <thread>

#include "catalog/edits/bursts/grouping.h"

namespace vorlen::catalog::bursts {
namespace {

using namespace std::chrono_literals;
using enum BurstStoreError::Kind;

constexpr int max_attempts = 8;
constexpr int algorithm_version = 1;
constexpr std::size_t groups_per_transaction = 128;

// A shoot, with a connection of its own to read it on.
struct ShootReader {
  CatalogConnection db;
  std::int64_t shoot_id;
};

// `also` runs under the same hold of the writer.
BurstResult<ShootReader> open_shoot(const WriterSlot& writer, std::string_view shoot_uid,
                                    const WriterStep& also = nullptr) {
  std::optional<CatalogConnection> reader;
  TRY(writer([&](CatalogConnection& db) -> BurstResult<void> {
    // Opened from the connection that the writer lends, so reader and `also` belong to the same
    // catalog.
    reader = TRY(db.open_reader());
    return also ? also(db) : BurstResult<void>();
  }));
  reader->set_busy_timeout(250ms);
  const auto id =
      TRY(reader->optional<std::int64_t>("SELECT id FROM shoots WHERE uid = ?1", shoot_uid));
  if (!id) return fail(shoot_not_found);
  return ShootReader{std::move(*reader), *id};
}

BurstResult<std::vector<Burst>> read_bursts(ShootReader& shoot) {
  // Holds one snapshot for the whole list, so a switch of groups cannot fall between its queries.
  const sqlite::Transaction reading = TRY(shoot.db.begin_deferred());
  return TRY(list(shoot.db, shoot.shoot_id));
}

SqlResult<std::int64_t> insert_group(sqlite::Connection& db, std::int64_t shoot_id, int version,
                                     const Group& frames) {
  TRY(db.execute("INSERT INTO image_groups (shoot_id, kind, algo_version) VALUES (?1, 'burst', ?2)",
                 shoot_id, version));
  // Read before the members are inserted, since a later insert can replace it.
  const std::int64_t id = db.last_insert_rowid();
  // The index in the JSON array becomes the position, so frames 7 and 9 are stored at 0 and 1. An
  // empty group, as for a marker, adds no members.
  TRY(db.execute(R"(
      INSERT INTO image_group_members (group_id, image_id, position)
      SELECT ?1, value, key FROM json_each(?2))",
                 id, id_list(frames)));
  return id;
}

}  // namespace

// One try at bringing a shoot's groups up to date. New groups are written behind a marker, one
// small write switches the readers over, and the old groups are deleted afterwards. Whatever a
// failure or a crash leaves is cleared by the next try.
class BurstRebuilder::Attempt {
 public:
  Attempt(const WriterSlot& writer, ShootReader& shoot, Built now)
      : writer_(writer), shoot_(shoot), now_(std::move(now)) {}

  // `conflict` when the photos changed in the meantime.
  BurstResult<Built> run(const Built& earlier) {
    // Must come before the plan, which counts every burst row of the shoot and would count a
    // leftover marker and its hidden groups too.
    if (const auto marker = TRY(active_marker(shoot_.db, shoot_.shoot_id))) TRY(clean(*marker));
    if (const auto groups = TRY(plan(earlier))) {
      TRY(replace_groups(*groups));
    } else {
      // Writes nothing, but still fails with `conflict` if the photos were edited after the
      // revision was noted.
      TRY(write([](sqlite::Connection&) { return BurstResult<void>(); }));
    }
    return now_;
  }

 private:
  using Write = std::function<BurstResult<void>(sqlite::Connection&)>;

  // Nothing when the stored groups are still right.
  SqlResult<std::optional<std::vector<Group>>> plan(const Built& earlier) {
    const sqlite::Transaction reading = TRY(shoot_.db.begin_deferred());
    now_.group_count = TRY(shoot_.db.one<std::size_t>(
        "SELECT COUNT(*) FROM image_groups WHERE shoot_id = ?1 AND kind = 'burst'",
        shoot_.shoot_id));
    // The revision tells of the writer's edits and the data version of commits by other
    // connections. Only if both stand still can the costly digest be skipped.
    const bool untouched =
        now_.revision == earlier.revision && now_.data_version == earlier.data_version;
    now_.fingerprint =
        untouched ? earlier.fingerprint : TRY(fingerprint(shoot_.db, shoot_.shoot_id));
    // An edit that does not matter to bursts moves the revision but not the digest. The count is
    // compared as well, because groups that were added or deleted elsewhere do not show in the
    // digest.
    if (now_.fingerprint == earlier.fingerprint && now_.group_count == earlier.group_count) {
      return std::optional<std::vector<Group>>();
    }
    std::vector<Group> groups = TRY(plan_groups(shoot_.db, shoot_.shoot_id));
    now_.group_count = groups.size();
    return std::optional(std::move(groups));
  }

  BurstResult<void> replace_groups(std::span<const Group> groups) {
    Marker marker;
    // Inserted before any new group, as readers tell old from new by id. If the old groups are 4
    // and 5, the marker gets a higher id, such as 6, and the new groups follow from 7 on.
    TRY(write([&](sqlite::Connection& db) -> BurstResult<void> {
      marker.id = TRY(insert_group(db, shoot_.shoot_id, std::to_underlying(marker.state), {}));
      return {};
    }));
    // For 300 groups this makes three transactions, of 128, 128 and 44. Inserting groups must not
    // move the revision, or the second one would already be a conflict. With no groups at all, the
    // switch below just hides the old ones.
    while (!groups.empty()) {
      const auto chunk = groups.first(std::min(groups.size(), groups_per_transaction));
      TRY(write([&](sqlite::Connection& db) -> BurstResult<void> {
        for (const Group& group : chunk) {
          TRY(insert_group(db, shoot_.shoot_id, algorithm_version, group));
        }
        return {};
      }));
      groups = groups.subspan(chunk.size());
    }
    marker.state = Marker::State::complete;
    TRY(write([&](sqlite::Connection& db) -> BurstResult<void> {
      // Matches only a marker that is still being written, so one that was removed or switched in
      // the meantime ends the try.
      const std::int64_t switched = TRY(db.execute(
          "UPDATE image_groups SET algo_version = ?2 WHERE id = ?1 AND algo_version = ?3",
          marker.id, marker.state, Marker::State::writing));
      if (switched != 1) return fail(conflict);
      return {};
    }));
    return clean(marker);
  }

  // Deletes the groups that the marker hides, and then the marker.
  BurstResult<void> clean(const Marker& marker) {
    const GroupRange losing = losing_side(marker);
    bool done = false;
    const auto delete_some = [&](sqlite::Connection& db) -> BurstResult<void> {
      done =
          TRY(db.execute(R"(
          DELETE FROM image_groups WHERE id IN (
            SELECT id FROM image_groups
            WHERE shoot_id = ?1 AND kind = 'burst' AND +id > ?2 AND +id < ?3 LIMIT ?4))",
                         shoot_.shoot_id, losing.above, losing.below, groups_per_transaction)) == 0;
      if (done) {
        TRY(db.execute("DELETE FROM image_groups WHERE id = ?1 AND algo_version < 0", marker.id));
      }
      return {};
    };
    while (!done) TRY(write_regardless(delete_some));
    return {};
  }

  // Writes only while the photos are as they were planned.
  BurstResult<void> write(const Write& step) {
    return write_regardless([&](sqlite::Connection& db) -> BurstResult<void> {
      if (TRY(grouping_revision(db)) != now_.revision) return fail(conflict);
      return step(db);
    });
  }

  BurstResult<void> write_regardless(const Write& step) {
    TRY(writer_([&](CatalogConnection& db) -> BurstResult<void> {
      // Another catalog may have been opened since the plan was made, and these ids mean nothing
      // there.
      if (db.path() != shoot_.db.path()) return fail(conflict);
      // Takes the write lock at once, so no other connection can commit between the check of the
      // revision and the write.
      sqlite::Transaction transaction = TRY(db.begin_immediate());
      TRY(step(db));
      TRY(transaction.commit());
      return {};
    }));
    std::this_thread::sleep_for(1ms);  // Gives a waiting edit its turn.
    return {};
  }

  const WriterSlot& writer_;
  ShootReader& shoot_;
  // Starts with the revision and data version noted on opening; `plan` fills in the rest.
  Built now_;
};

BurstResult<std::vector<Burst>> list_with_reader(const WriterSlot& writer,
                                                 std::string_view shoot_uid) {
  ShootReader shoot = TRY(open_shoot(writer, shoot_uid));
  return read_bursts(shoot);
}

BurstResult<std::vector<Burst>> BurstRebuilder::rebuild_with_reader(const WriterSlot& writer,
                                                                    const std::string& shoot_uid) {
  // Held until the function returns, which is what keeps rebuilds to one at a time.
  const auto built = built_.lock();
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    Built now;
    ShootReader shoot =
        TRY(open_shoot(writer, shoot_uid, [&](sqlite::Connection& db) -> BurstResult<void> {
          // Noted before the plan reads anything. An edit that falls in between then causes a
          // needless retry; noted afterwards, it would be missed.
          now.revision = TRY(grouping_revision(db));
          now.data_version = TRY(db.one<std::int64_t>("PRAGMA data_version"));
          return {};
        }));
    Built& earlier = (*built)[{shoot.db.path(), shoot_uid}];
    // Forgotten first, since a failed attempt may have switched the groups.
    const auto outcome = Attempt(writer, shoot, now).run(std::exchange(earlier, {}));
    if (outcome) {
      earlier = *outcome;
      return read_bursts(shoot);
    }
    // Only a conflict is worth another try. Any other error is passed on at once.
    if (outcome.error().kind != conflict) return fail(outcome.error());
  }
  return fail(conflict);
}

}  // namespace vorlen::catalog::bursts
