#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>

#include "native/shell/areas.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

// Every command of the table, sent arguments that are missing, surplus, of the wrong type, out of
// range, absurdly large or aimed at files elsewhere, with no library open and with one. Each call
// must be answered, soon, with a value or a classified error; nothing outside the library changes;
// and the library opens again afterwards.
namespace vorlen::shell {
namespace {

using testing::Driver;
using testing::must;
using Clock = std::chrono::steady_clock;

constexpr auto slowest_answer = std::chrono::seconds(30);

json::Value nested_arrays(int depth) {
  json::Value value = json::Array{};
  for (int i = 1; i < depth; ++i) value = json::Array{std::move(value)};
  return value;
}

json::Value many(const std::function<json::Value(int)>& element) {
  json::Array elements;
  elements.reserve(10'000);
  for (int i = 1; i <= 10'000; ++i) elements.push_back(element(i));
  return elements;
}

// What takes the place of an argument, or of any value inside one.
std::vector<json::Value> hostile_values(const Path& outside, const Path& library) {
  return {
      nullptr,
      true,
      0,
      1,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      1e308,
      -0.5,
      "",
      std::string(100'000, 'x'),
      std::string("a\0b", 3),
      "\xe2\x80\xae\xef\xbb\xbf\xf0\x9f\x98\x80",  // An override of direction, a BOM and an emoji.
      "%2e%2e%2f%00",
      "../outside/file.txt",
      "../../../../../../../../outside",
      outside.string(),
      (outside / "file.txt").string(),
      (library / "catalog.sqlite").string(),
      "1",  // The id of a photo that exists, beside the hostile values around it.
      "-1",
      "18446744073709551616",
      json::Array{},
      json::Array{nullptr},
      nested_arrays(100),
      many([](int i) { return json::Value(i); }),
      many([](int i) { return json::Value(std::to_string(i)); }),
      json::Object{},
      json::Object{{"id", "../outside"}, {"path", outside.string()}, {"ids", json::Array{-1}}},
  };
}

// A value with the one at `path` (object keys and array positions) replaced.
json::Value replaced(json::Value value, std::span<const std::string> path,
                     const json::Value& with) {
  if (path.empty()) return with;
  if (json::Object* members = value.as_object()) {
    for (json::Member& member : *members) {
      if (member.key == path.front())
        member.value = replaced(std::move(member.value), path.subspan(1), with);
    }
  } else if (json::Array* elements = value.as_array()) {
    json::Value& element = elements->at(std::stoul(path.front()));
    element = replaced(std::move(element), path.subspan(1), with);
  }
  return value;
}

// The paths of every value inside `value`, itself first.
void collect_paths(const json::Value& value, std::vector<std::string>& path,
                   std::vector<std::vector<std::string>>& out) {
  out.push_back(path);
  if (const json::Object* members = value.as_object()) {
    for (const json::Member& member : *members) {
      path.push_back(member.key);
      collect_paths(member.value, path, out);
      path.pop_back();
    }
  } else if (const json::Array* elements = value.as_array()) {
    for (std::size_t i = 0; i < elements->size(); ++i) {
      path.push_back(std::to_string(i));
      collect_paths((*elements)[i], path, out);
      path.pop_back();
    }
  }
}

// The calls to make of one command: its outline as it stands, with surplus or missing members,
// and with each value inside it in turn replaced by each hostile one.
std::vector<json::Value> hostile_calls(const bridge::Command& command,
                                       const std::vector<json::Value>& hostile) {
  json::Object outline;
  for (std::size_t i = 0; i < command.keys.size(); ++i)
    outline.push_back({std::string(command.keys[i]), command.blanks[i]()});

  std::vector<json::Value> calls = {nullptr, json::Array{}, "args", json::Object{}, outline};
  json::Object surplus = outline;
  surplus.push_back({"unexpected", "../outside"});
  calls.emplace_back(std::move(surplus));
  if (!outline.empty()) {
    json::Object repeated = outline;
    repeated.push_back(outline.front());
    calls.emplace_back(std::move(repeated));
  }
  for (std::size_t i = 0; i < outline.size(); ++i) {
    json::Object missing = outline;
    missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(i));
    calls.emplace_back(std::move(missing));
  }

  std::vector<std::vector<std::string>> paths;
  std::vector<std::string> path;
  collect_paths(outline, path, paths);
  for (const std::vector<std::string>& inside : paths) {
    if (inside.empty()) continue;
    for (const json::Value& value : hostile) calls.push_back(replaced(outline, inside, value));
  }
  return calls;
}

std::string shown(const json::Value& value) {
  std::string text = json::to_text(value);
  if (text.size() > 160) text = text.substr(0, 160) + "…";
  return text;
}

struct HostileArguments : ::testing::Test {
  testing::DrivenCatalog library;
  Path outside = library.temp / "outside";
  std::map<std::string, std::string> outside_before;
  std::vector<std::string> faults;

  void SetUp() override {
    library.temp.write("outside/file.txt", "keep me");
    library.temp.write("outside/folder/file.txt", "and me");
    library.temp.dir("cwd");
    outside_before = outside_files();
    // Relative paths are resolved from here, so that "../" stays in the test's own folder.
    ASSERT_EQ(chdir((library.temp / "cwd").c_str()), 0);

    library.temp.write("photos/a.jpg", testing::jpeg_file({.seed = 1}));
    library.temp.write("photos/b.jpg", testing::jpeg_file({.seed = 2}));
    const testing::Added a = library.add_photo({.path = "a.jpg", .capture_ts = 1'700'000'000});
    const testing::Added b = library.add_photo({.path = "b.jpg", .capture_ts = 1'700'000'060});
    library.add_photo({.path = "c.CR3", .cull = 1});
    library.add_shoot("Trip", {a.id, b.id});
  }

  std::map<std::string, std::string> outside_files() const {
    std::map<std::string, std::string> contents;
    for (const std::string& file : library.temp.files("outside"))
      contents[file] = library.temp.read(Path("outside") / file);
    return contents;
  }

  // Sends every hostile call of every command, starting the application again whenever it goes.
  void send_all(const std::function<void()>& start) {
    const bridge::CommandTable table = command_table();
    const std::vector<json::Value> hostile = hostile_values(outside, library.temp / "library");
    std::optional<Driver>& app = library.app;
    std::size_t sent = 0;
    for (const bridge::Command* command : table.commands()) {
      for (const json::Value& args : hostile_calls(*command, hostile)) {
        if (!app) start();
        const std::string call = std::string(command->name) + " " + shown(args);
        try {
          // A picker that a command opens is cancelled, as a user would.
          app->pick(std::nullopt);
          const Clock::time_point began = Clock::now();
          const Driver::Answer answer =
              app->await(app->send({{"invoke", command->name}, {"args", args}}));
          ++sent;
          if (Clock::now() - began > slowest_answer) faults.push_back("slow: " + call);
          if (!answer && answer.error()["error"]["code"] == "panic")
            faults.push_back("panic: " + call);
          // A command may quit or restart the application, as the page may ask it to.
          const auto exits = [](const json::Value& desktop) { return desktop["action"] == "exit"; };
          if (std::ranges::any_of(app->take_events("desktop"), exits)) {
            app->kill();
            app.reset();
          }
        } catch (const std::exception& gone) {
          faults.push_back(std::string(gone.what()) + ": " + call);
          app->kill();
          app.reset();
        }
      }
    }
    if (app) {
      EXPECT_EQ(app->quit(), 0);
    }
    app.reset();
    EXPECT_GT(sent, table.commands().size() * 10);
  }

  void expect_nothing_outside_changed() {
    EXPECT_EQ(outside_files(), outside_before);
    EXPECT_THAT(library.temp.files("cwd"), ::testing::IsEmpty());
  }
};

TEST_F(HostileArguments, EveryCommandAnswersWithNoLibraryOpen) {
  send_all([&] { library.app.emplace(library.temp.path()); });
  EXPECT_THAT(faults, ::testing::IsEmpty());
  expect_nothing_outside_changed();

  library.launch();
  EXPECT_EQ(library.app->ok("library_status")["kind"], "ready");
}

TEST_F(HostileArguments, EveryCommandAnswersWithALibraryOpen) {
  bool launched = false;
  send_all([&] {
    // The first start opens it; a later one reopens it by itself, and must be let finish.
    if (!std::exchange(launched, true)) return library.launch();
    library.app.emplace(library.temp.path());
    EXPECT_EQ(testing::settled_status(*library.app)["kind"], "ready");
  });
  EXPECT_THAT(faults, ::testing::IsEmpty());
  expect_nothing_outside_changed();

  library.app.emplace(library.temp.path());
  EXPECT_EQ(testing::settled_status(*library.app)["kind"], "ready");
  EXPECT_EQ(library.one<std::string>("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace vorlen::shell
