// What a decision waits for beside long work in a library of half a million photos, in 200 shoots
// and 20 folders, against the same work in one of five thousand; and what the folder list costs
// after small changes there. Only the shoots that the work touches have their originals on the
// drive. Last, the same beside phone sync's rounds, with the cloud's stand-in. Every figure is a
// round trip through the application, as the interface would see it.

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "bench/measure.h"
#include "testing/cloud_stand_in.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/large_catalog.h"
#include "testing/photo_files.h"
#include "testing/stand_in_cloud.h"
#include "testing/temp_dir.h"

namespace vorlen::bench {
namespace {

using json::Object;
using json::Value;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t small_size = 5'000;
constexpr std::int64_t large_size = 500'000;
constexpr std::int64_t shoots = 200;
constexpr std::int64_t folders = 20;
// The first shoot holds this share of the photos: 60,000 of half a million.
constexpr std::int64_t first_shoot_percent = 12;
constexpr std::int64_t trashed = 1'000;
constexpr std::int64_t handed_off = 1'000;
// As many photos a call as the page sends.
constexpr std::int64_t photos_a_trash_call = 100;
// The folder list is timed after this many of each change.
constexpr int listed_changes = 5;
// Decided on beside the work: the last photos, in the last shoot, whose originals are not needed.
constexpr std::int64_t decided_photos = 100;
constexpr auto culling_time = std::chrono::seconds(3);

class Library : public testing::DrivenCatalog {
 public:
  // `launch_it` hands the library to the application in place of `launch_settled`, and `worked`
  // names a further shoot whose originals the work needs.
  explicit Library(std::int64_t size, const std::function<void(Library&)>& launch_it = nullptr,
                   std::int64_t worked = 0)
      : size_(size),
        first_shoot_(size * first_shoot_percent / 100),
        next_worked_(first_shoot_ + 1) {
    testing::generate_catalog(db, size, temp / "photos", size / shoots);
    spread();
    // The photos that the work takes, from the second shoot on, and what else their shoots hold.
    const std::int64_t last_worked =
        first_shoot_ + trashed + listed_changes * photos_a_trash_call + handed_off;
    std::vector<std::int64_t> touched =
        all("SELECT DISTINCT shoot_id FROM shoot_images WHERE image_id BETWEEN ?1 AND ?2",
            first_shoot_ + 1, last_worked);
    if (worked != 0) touched.push_back(worked);
    testing::write_generated_originals_of(db, touched);
    if (launch_it) {
      launch_it(*this);
    } else {
      launch_settled();
    }
  }

  std::int64_t size() const { return size_; }
  std::int64_t first_shoot() const { return first_shoot_; }

  // The photos of the next `count` that the work has not taken yet.
  std::pair<std::int64_t, std::int64_t> take(std::int64_t count) {
    const std::int64_t first = next_worked_;
    next_worked_ += count;
    return {first, next_worked_ - 1};
  }

  // The slowest of the decisions made for a few seconds, and on until `work_is_done`. Each gives
  // its photo the other decision than the one before, so that each writes.
  double slowest_decision(const std::function<bool()>& work_is_done = nullptr) {
    double slowest = 0;
    const Clock::time_point end = Clock::now() + culling_time;
    while (Clock::now() < end || (work_is_done && !work_is_done())) {
      slowest = std::max(slowest, decide());
    }
    return slowest;
  }

  double decide() {
    const std::int64_t photo = size_ - decided_photos + 1 + decided_ % decided_photos;
    const Object decision{{"image_ids", json::Array{std::to_string(photo)}},
                          {"cull", decided_ / decided_photos % 2 ? "pick" : "maybe"}};
    ++decided_;
    return milliseconds([&] { request("catalog_set_cull", decision); });
  }

  double list_folders() {
    return milliseconds([&] { (void)app->ok("catalog_list_roots"); });
  }

  // A folder of `count` new photos beside the library, ready to be imported.
  Path new_folder(int count) {
    const Path folder = temp / fmt::format("card {}", cards_++);
    for (int i = 0; i < count; ++i) {
      temp.write(folder / fmt::format("DSC_{:04}.JPG", i),
                 testing::jpeg_file({.seed = static_cast<std::uint32_t>(i)}));
    }
    return folder;
  }

  std::uint64_t send_trash(std::int64_t first, std::int64_t last) {
    return app->send({{"invoke", "catalog_grid_trash"},
                      {"args", Object{{"request", Object{{"image_ids", ids_from(first, last)}}}}}});
  }

 private:
  // Into 200 shoots, the first of which holds 12 % of the photos, and 20 folders of the same size.
  // The JPEG of a pair goes with its RAW.
  void spread() {
    const std::int64_t generated_root = one("SELECT id FROM roots WHERE uid = 'generated'");
    const auto folder = [&](std::int64_t number) {
      return (temp / "photos" / fmt::format("folder {:02}", number)).native();
    };
    run("UPDATE roots SET path = ?2 WHERE id = ?1", generated_root, folder(0));
    for (std::int64_t number = 1; number < folders; ++number) {
      run("INSERT INTO roots (uid, kind, path) VALUES (?1, 'import', ?2)",
          fmt::format("generated {}", number), folder(number));
    }
    for (std::int64_t number = 0; number < folders; ++number) (void)temp.dir(folder(number));
    testing::must(
        db.execute_batch(fmt::format(R"(
        CREATE TEMP TABLE placed (id INTEGER PRIMARY KEY, n INTEGER NOT NULL);
        INSERT INTO placed SELECT id, iif(id <= {0}, id, pair_image_id) FROM images;
        INSERT INTO shoot_membership_batch SELECT id FROM shoots;
        UPDATE shoot_images SET shoot_id = (
            SELECT iif(n <= {1}, 1, 2 + (n - {1} - 1) * ({2} - 1) / ({0} - {1}))
            FROM placed WHERE placed.id = image_id);
        DELETE FROM shoot_membership_batch;
        UPDATE images SET root_id = {3} + (
            SELECT (n - 1) * {4} / {0} FROM placed WHERE placed.id = images.id);
        DROP TABLE placed;
        PRAGMA wal_checkpoint(TRUNCATE);)",
                                     size_, first_shoot_, shoots, generated_root, folders)));
  }

  std::int64_t size_;
  std::int64_t first_shoot_;
  std::int64_t next_worked_;
  std::int64_t decided_ = 0;
  int cards_ = 0;
};

struct Pair {
  Library small{small_size};
  Library large{large_size};
};

// The slowest decision of each library beside its run of `work`, which starts the work and
// answers a test of whether it is done.
void report_decisions(std::string_view what, Pair& libraries,
                      const std::function<std::function<bool()>(Library&)>& work,
                      const std::function<std::string(Library&)>& named = nullptr) {
  for (Library* library : {&libraries.small, &libraries.large}) {
    const std::function<bool()> is_done = work(*library);
    const double slowest = library->slowest_decision(is_done);
    report_within(fmt::format("Slowest decision {}, {} photos", named ? named(*library) : what,
                              library->size() == large_size ? "500,000" : "5,000"),
                  slowest, 100);
  }
}

// The folder list read again after each of `changes`, the median in each library.
void report_folder_list(std::string_view after, Pair& libraries,
                        const std::function<void(Library&, int)>& change) {
  std::vector<double> small;
  std::vector<double> large;
  // Turn and turn about, so that whatever else the machine does falls on both alike.
  for (int run = 0; run < listed_changes; ++run) {
    change(libraries.small, run);
    small.push_back(libraries.small.list_folders());
    change(libraries.large, run);
    large.push_back(libraries.large.list_folders());
  }
  report_against(fmt::format("The folder list read again after {}, 500,000 photos", after),
                 percentile(large, 50), "5,000 photos", percentile(small, 50), 2);
}

// The decisions beside a 500-photo import in place: the job commits its photos in batches under
// the writer, pairs them and makes their previews.
std::function<bool()> import_in_place(Library& library) {
  const Path folder = library.new_folder(500);
  const Object start{{"token", testing::pick_source(*library.app, folder)},
                     {"grouping", testing::parse_json(testing::one_shoot)},
                     {"mode", "in_place"}};
  const Value job = library.request("import_start_source", start)["job_id"];
  return [&library, job, ended = std::make_shared<Value>()] {
    for (const Value& progress : library.app->take_events("job-progress")) {
      const Value& phase = progress["phase"]["kind"];
      for (const char* end : {"completed", "cancelled", "failed", "paused", "interrupted"}) {
        if (progress["job_id"] == job && phase == end) *ended = phase;
      }
    }
    if (ended->is_null()) return false;
    if (*ended != "completed") {
      throw std::runtime_error(fmt::format("the import {}", json::write(*ended)));
    }
    return true;
  };
}

// As the page sends it: calls of 100, one after the other, each once the one before is answered.
std::function<bool()> trash(Library& library) {
  const auto [first, last] = library.take(trashed);
  auto next = std::make_shared<std::int64_t>(first);
  const auto send_next = [&library, next, last] {
    const std::int64_t from = *next;
    *next = std::min(last, from + photos_a_trash_call - 1) + 1;
    return library.send_trash(from, *next - 1);
  };
  auto call = std::make_shared<std::uint64_t>(send_next());
  return [&library, next, last, call, send_next, first] {
    if (!library.app->has_answered(*call)) return false;
    testing::must(library.app->await(*call));
    if (*next <= last) {
      *call = send_next();
      return false;
    }
    if (library.one("SELECT COUNT(*) FROM images WHERE id BETWEEN ?1 AND ?2", first, last) != 0) {
      throw std::runtime_error("the trash left photos in the library");
    }
    return true;
  };
}

// A package of 1,000 photos with their originals, planned and confirmed, then started.
std::function<bool()> hand_off(Library& library) {
  const auto [first, last] = library.take(handed_off);
  const Value prepared = library.prepare_package(library.temp / "out", ids_from(first, last));
  const Object job{{"job_uid", prepared["plan_token"]}};
  library.request("handoff_start", job);
  return [&library, job] {
    const Value state = library.request("handoff_status", job)["state"];
    if (state == "running") return false;
    if (state != "completed") {
      throw std::runtime_error(fmt::format("the hand-off {}", json::write(state)));
    }
    return true;
  };
}

// The first shoot, 12 % of the library, removed from it while other photos are decided on.
std::function<bool()> remove_first_shoot(Library& library) {
  const Object shoot{{"shoot_id", testing::generated_shoot_uid(0)}};
  const std::uint64_t removal =
      library.app->send({{"invoke", "shoots_remove"}, {"args", Object{{"request", shoot}}}});
  return [&library, removal] {
    if (!library.app->has_answered(removal)) return false;
    testing::must(library.app->await(removal));
    return true;
  };
}

// The sign-in issuer, the account and the cloud's sync service, with a phone behind it.
struct Cloud {
  Cloud() { account.fall_back_to(phone.handler()); }

  testing::StandInCloud account;
  testing::CloudStandIn phone{
      "user-ada",
      {testing::StandInCloud::sign_in_host, testing::StandInCloud::cloud_host,
       testing::StandInCloud::client_id}};
};

std::string opened_link(testing::Driver& app) {
  return *app.next_event(
                 "desktop",
                 [](const Value& payload) { return payload["action"] == "open_url"; })["target"]
              .as_string();
}

void await_phase(testing::Driver& app, std::string_view phase) {
  for (int i = 0; i < 400; ++i) {
    if (app.ok("account_snapshot")["phase"] == phase) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error(fmt::format("the account never reached {}", phase));
}

// Phone sync of one shoot, whose rounds come every few seconds on a connection of their own, in a
// library each of whose photos has had its decision and rating synced once before.
void decisions_beside_phone_rounds() {
  // The last, which holds photos that the decisions are about, so that they go to the cloud too.
  constexpr std::int64_t synced_shoot = shoots;
  constexpr auto syncing_time = std::chrono::seconds(15);
  for (const std::int64_t size : {small_size, large_size}) {
    Cloud cloud;
    Library library(
        size,
        [&](Library& library) {
          library.run(R"(
              INSERT INTO sync_field_versions
                  (record_uid, field, hlc_wall_ms, hlc_counter, operation_id, device_id)
              SELECT uid, field, 1700000000000 + id, 0, 'synced ' || id || field, 'desktop'
              FROM images, (SELECT 'cull' AS field UNION ALL SELECT 'rating'))");
          const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
          library.launch_settled(
              {.settings = testing::StandInCloud::settings(),
               .environment = {"DBUS_SESSION_BUS_ADDRESS=" + std::string(bus ? bus : "")},
               .server = &cloud.account.server(),
               .arguments = {"--keyring", "native"}},
              [&](testing::Driver& app) {
                await_phase(app, "first_run");
                app.ok("account_action", Object{{"action", "begin"}});
                app.launch_with(
                    cloud.account.approve(opened_link(app), testing::StandInCloud::ada()));
                await_phase(app, "signed_in");
              });
        },
        synced_shoot);
    testing::Driver& app = *library.app;
    const std::uint64_t connecting = app.send({{"invoke", "companion_connect"}});
    const std::string callback = cloud.phone.authorize(opened_link(app));
    if (!testing::CloudStandIn::visit_loopback(callback).starts_with("HTTP/1.1 200 OK")) {
      throw std::runtime_error("phone sync could not be connected");
    }
    testing::must(app.await(connecting));
    app.ok("companion_consent");
    const std::string shoot = testing::generated_shoot_uid(synced_shoot - 1);
    app.ok("companion_start",
           Object{{"request", Object{{"shootIds", json::Array{shoot}}, {"option", "previews"}}}});
    const std::string cloud_library = library.one<std::string>(
        "SELECT json_extract(value, '$.library') FROM settings WHERE key = 'companion.sync.v1'");
    // Once the cloud has been told of the shoot's photos, a pair as one, the rounds that follow are
    // the steady ones, every few seconds.
    const std::size_t photos = static_cast<std::size_t>(library.one(R"(
        SELECT COUNT(*) FROM shoot_images s JOIN images i ON i.id = s.image_id
        WHERE s.shoot_id = ?1 AND NOT (i.file_type = 'developed' AND i.pair_image_id IS NOT NULL))",
                                                                    synced_shoot));
    for (int i = 0; i < 240 && cloud.phone.members(cloud_library, shoot).size() < photos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (cloud.phone.members(cloud_library, shoot).size() < photos) {
      throw std::runtime_error(fmt::format("{} of the shoot's {} photos reached the cloud",
                                           cloud.phone.members(cloud_library, shoot).size(),
                                           photos));
    }
    const auto device =
        library.one<std::string>("SELECT device_id FROM sync_device WHERE singleton = 1");
    const int requests = cloud.phone.requests_from(device);
    const Clock::time_point end = Clock::now() + syncing_time;
    const double slowest = library.slowest_decision([&] { return Clock::now() >= end; });
    if (cloud.phone.requests_from(device) == requests) {
      throw std::runtime_error("no round reached the cloud meanwhile");
    }
    (void)std::fprintf(stderr, "requests of phone sync while deciding: %d\n",
                       cloud.phone.requests_from(device) - requests);
    report_within(fmt::format("Slowest decision beside phone sync's rounds, {} photos",
                              size == large_size ? "500,000" : "5,000"),
                  slowest, 100);
  }
}

void run() {
  Pair libraries;
  const auto nothing = [](Library&) { return std::function<bool()>(); };
  // Untimed, so that no figure carries what the first writes after opening cost.
  (void)libraries.small.slowest_decision();
  (void)libraries.large.slowest_decision();
  report_decisions("with nothing else under way", libraries, nothing);
  report_decisions("while 500 photos are imported in place", libraries, import_in_place);

  report_folder_list("an import batch", libraries, [](Library& library, int) {
    const Value phase = testing::import_in_place(*library.app, library.new_folder(20))["kind"];
    if (phase != "completed")
      throw std::runtime_error(fmt::format("the import {}", json::write(phase)));
  });
  report_folder_list("a shoot's rename", libraries, [](Library& library, int run) {
    library.request("shoots_rename", Object{{"shoot_id", testing::generated_shoot_uid(1)},
                                            {"name", fmt::format("Renamed {}", run)}});
  });

  report_decisions("during a trash of 1,000 photos", libraries, trash);
  report_folder_list("a trash call of 100", libraries, [](Library& library, int) {
    const auto [first, last] = library.take(photos_a_trash_call);
    testing::must(library.app->await(library.send_trash(first, last)));
  });
  report_decisions("while 1,000 photos are handed off", libraries, hand_off);
  report_decisions("", libraries, remove_first_shoot, [](Library& library) {
    return fmt::format("while a shoot of {} photos is removed",
                       library.size() == large_size ? "60,000" : "600");
  });
}

}  // namespace
}  // namespace vorlen::bench

// Phone sync keeps its tokens in the keyring: that part runs again in a session bus of its own,
// with a keyring of its own, so that the user's is never touched. `busy_library_bench phone` runs
// that part alone.
int main(int argc, char** argv) {
  constexpr const char* session_marker = "VORLEN_KEYRING_SESSION";
  if (std::getenv(session_marker) != nullptr) {
    vorlen::bench::decisions_beside_phone_rounds();
    return 0;
  }
  if (argc < 2 || std::string_view(argv[1]) != "phone") vorlen::bench::run();
  const vorlen::testing::TempDir runtime;
  const std::string command = fmt::format(
      "cd '{}' && XDG_DATA_HOME=$PWD/data XDG_RUNTIME_DIR=$PWD {}=1 dbus-run-session -- sh -c "
      "'printf secret | HOME=$PWD gnome-keyring-daemon --unlock --components=secrets >/dev/null "
      "&& exec \"$0\"' \"$(readlink /proc/{}/exe)\"",
      runtime.path().native(), session_marker, getpid());
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
