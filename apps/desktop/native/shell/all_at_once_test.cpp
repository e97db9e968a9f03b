#include <fmt/core.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

// Importing, culling, searching, zooming, handing off and switching libraries, all at once. Built
// with the thread sanitizer, this is where a race between the areas shows.
namespace vorlen::shell {
namespace {

using json::Object;
using json::Value;
using testing::Driver;
using testing::must;

struct AllAtOnce : ::testing::Test, testing::DrivenCatalog {
  Path first = temp / "library";
  Path second = temp / "second";
  int tiles_served = 0;

  AllAtOnce() {
    for (int i = 1; i <= 3; ++i) {
      const std::string name = fmt::format("{}.jpg", i);
      temp.write("photos/" + name,
                 testing::jpeg_file({.size = {600, 400}, .seed = static_cast<std::uint32_t>(i)}));
      add_photo({.path = name, .capture_ts = 1'700'000'000 + i});
    }
    (void)testing::create_library(second);
  }

  // A card of new photos for round `round`.
  Path card(int round) const {
    const Path folder = temp / fmt::format("card{}", round);
    for (int i = 0; i < 4; ++i) {
      const auto seed = static_cast<std::uint32_t>(100 * round + i);
      temp.write(folder / fmt::format("DSC_{}.JPG", seed),
                 testing::jpeg_file({.size = {600, 400}, .seed = seed}));
    }
    return folder;
  }

  // A package of the whole library, planned and confirmed.
  Value planned_handoff(int round) {
    (void)temp.dir(fmt::format("out{}", round));
    app->pick(temp / fmt::format("out{}", round));
    const Value token = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
    const Value plan = request("handoff_prepare", testing::library_package_plan(token, "all"));
    json::Array tokens;
    for (const Value& folder : *plan["destinations"].as_array()) tokens.push_back(folder["token"]);
    request("handoff_confirm_destinations",
            Object{{"tokens", tokens}, {"consented_tokens", tokens}});
    return plan;
  }

  std::uint64_t invoke(std::string_view command, Value args) {
    return app->send({{"invoke", command}, {"args", std::move(args)}});
  }
  std::uint64_t in_request(std::string_view command, Object fields) {
    return invoke(command, Object{{"request", std::move(fields)}});
  }

  // Sends, without waiting, what a busy user and the loupe ask for at once.
  void send_work(std::vector<std::uint64_t>& sent, int round) {
    for (int id = 1; id <= 3; ++id) {
      sent.push_back(
          in_request("catalog_set_cull", {{"image_ids", json::Array{std::to_string(id)}},
                                          {"cull", (id + round) % 2 == 0 ? "pick" : "reject"}}));
      sent.push_back(app->send({{"fetch", fmt::format("vrn://localhost/dzi/{}.dzi", id)}}));
      for (const char* tile : {"10/0_0.jpg", "9/0_0.jpg", "8/0_0.jpg"})
        sent.push_back(
            app->send({{"fetch", fmt::format("vrn://localhost/dzi/{}_files/{}", id, tile)}}));
    }
    sent.push_back(in_request("catalog_search_prepare", {{"query_text", "jpg"},
                                                         {"hide_rejects", false},
                                                         {"sort", "newest"},
                                                         {"generation", round}}));
    sent.push_back(invoke("catalog_search_count", Object{{"queryText", "DSC"}}));
    sent.push_back(invoke("catalog_first_page", Object{{"limit", 50}}));
  }

  void await_all(const std::vector<std::uint64_t>& sent) {
    for (const std::uint64_t id : sent) {
      const Driver::Answer answer = app->await(id);
      if (!answer) {
        EXPECT_NE(answer.error()["error"]["code"], json::Value("panic")) << id;
      } else if ((*answer)["status"] == 200) {
        ++tiles_served;
      }
    }
  }

  // Until the import stops, or is gone with the library that it was bound to.
  void settle_import(const Value& job) {
    for (int tries = 0; tries < 3000; ++tries) {
      const Driver::Answer status =
          app->invoke("import_status", Object{{"request", Object{{"job_id", job}}}});
      if (!status) return;
      const Value& kind = (*status)["phase"]["kind"];
      if (kind == "completed" || kind == "cancelled" || kind == "paused") return;
      EXPECT_NE(kind, "failed") << json::to_text(*status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the import never stopped";
  }

  // Until the hand-off stops, or its library is no longer the open one.
  void settle_handoff(const Value& plan) {
    for (int tries = 0; tries < 3000; ++tries) {
      const Driver::Answer status = app->invoke(
          "handoff_status", Object{{"request", Object{{"job_uid", plan["plan_token"]}}}});
      if (!status || (*status)["state"] != "running") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the hand-off never stopped";
  }
};

TEST_F(AllAtOnce, ImportCullSearchZoomHandOffAndSwitchTogether) {
  launch_settled();
  for (int round = 0; round < 4; ++round) {
    const Value source = testing::pick_source(*app, card(round));
    // The second library holds only what an import put there before a switch cancelled it.
    const bool in_first = round % 2 == 0;
    const Value plan = in_first ? planned_handoff(round) : Value();
    app->pick(in_first ? second : first);
    app->ok("library_choose_folder");

    std::vector<std::uint64_t> sent;
    const std::uint64_t import =
        in_request("import_start_source", {{"token", source},
                                           {"grouping", testing::parse_json(testing::one_shoot)},
                                           {"mode", "in_place"}});
    if (in_first) sent.push_back(in_request("handoff_start", {{"job_uid", plan["plan_token"]}}));
    send_work(sent, round);
    sent.push_back(invoke("library_open", Object{}));
    send_work(sent, round);
    await_all(sent);

    // A start that looks at its drives before it registers may find its library left by the
    // switch sent after it: it is then refused, and leaves nothing behind.
    const Driver::Answer started = app->await(import);
    if (started) {
      settle_import((*started)["job_id"]);
    } else {
      EXPECT_EQ(started.error()["error"]["code"], "no_catalog_open");
    }
    if (in_first) settle_handoff(plan);
  }
  EXPECT_EQ(app->quit(), 0);
  EXPECT_GT(tiles_served, 0);

  for (const Path& library : {first, second}) {
    app.emplace(temp.path());
    testing::settled_status(*app);
    testing::open_in(*app, library);
    EXPECT_EQ(app->ok("library_status")["kind"], "ready");
    EXPECT_EQ(app->quit(), 0);
  }
}

}  // namespace
}  // namespace vorlen::shell
