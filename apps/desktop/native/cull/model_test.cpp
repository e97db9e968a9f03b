/*
 * Drives the application through random culling and checks it against a small model in memory.
 * Each of up to 2000 steps culls, rotates, removes, undoes or redoes in both, then compares the
 * grid, its counts and the stored rows with the model. The generator has a fixed seed, so a run
 * draws the same numbers again. `restore` tallies how undos and redos ended, and the test fails if
 * the mix missed one of the outcomes listed at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>

#include "testing/driven_catalog.h"

namespace vorlen::cull {
namespace {

using json::Object;
using json::Value;

// Indexed by the number that the model and the `cull` column hold, so the order matters: "reject"
// has to stay at 3.
constexpr std::array cull_words = {"unflagged", "pick", "maybe", "reject"};
constexpr int reject = 3;

// What culling is meant to do, as plainly as it can be said.
class Model {
 public:
  // A value with the number of the step that set it, which tells it from an equal one set later.
  using Field = std::pair<int, int>;
  // Both fields start as {0, 0}: unflagged and not rotated, with a step number lower than that of
  // any write.
  struct Photo {
    Field cull;
    Field rotation;
    bool removed = false;
  };

  std::map<int, Photo> photos;

  void set_cull(const std::set<int>& ids, int cull) {
    record(ids, &Photo::cull, [&](int) { return cull; });
  }
  void rotate(const std::set<int>& ids, int degrees) {
    // A left turn comes in as 270, not -90, which keeps the result within 0 to 359: from 0 it
    // gives 270, and a right turn from there gives 360 % 360 = 0.
    record(ids, &Photo::rotation, [&](int before) { return (before + degrees) % 360; });
  }
  void remove(const std::set<int>& ids) {
    Step step{.written = ++writes_};
    for (const int id : ids) step.sides[id];
    swap_in(step);
    // Only the latest removal can be undone, so older ones leave the list, while culls and
    // rotations stay.
    std::erase_if(undo_, [](const Step& older) { return older.field == nullptr; });
    push(step);
  }

  // The error that is expected, or nothing.
  std::string restore(bool undo) {
    auto& from = undo ? undo_ : redo_;
    if (from.empty()) return "no_cull_operation";
    Step step = from.back();
    // Taken off before the check, so a step that no longer applies is gone for good and the next
    // call meets the one beneath it.
    from.pop_back();
    if (!still_applies(step)) return "cull_operation_discarded";
    swap_in(step);
    // Undoing and redoing count as writes too. Say a cull is write 1 and a removal write 2;
    // undoing both makes writes 3 and 4, and redoing the cull makes 5. The removal still carries
    // 3, so redoing it is refused.
    step.written = ++writes_;
    (undo ? redo_ : undo_).push_back(step);
    return "";
  }

 private:
  struct Step {
    Field Photo::* field = nullptr;                // A removal has none.
    std::map<int, std::pair<Field, Field>> sides;  // What is there now, and what would replace it.
    int written = 0;
  };

  void record(const std::set<int>& ids, Field Photo::* field, const std::function<int(int)>& next) {
    Step step{field};
    bool changed = false;
    for (const int id : ids) {
      const Field now = photos[id].*field;
      const int value = next(now.first);
      // A photo that already has the value keeps its old number as well. With `writes_` at 4,
      // picking photos at {0, 0} and {1, 2} turns the first into {1, 5} and leaves the second
      // alone.
      step.sides[id] = {now, value == now.first ? now : Field(value, writes_ + 1)};
      changed |= value != now.first;
    }
    // A step that alters no photo takes no number and is not pushed, so what could be redone
    // survives it.
    if (!changed) return;
    ++writes_;
    swap_in(step);
    push(step);
  }

  // A removal applies only while nothing has been written since. Other steps look at their own
  // photos alone: each must still be there and hold the very field that the step left, so a step
  // beneath a discarded one is refused too if they share a photo.
  bool still_applies(const Step& step) {
    if (step.field == nullptr) return step.written == writes_;
    return std::ranges::all_of(step.sides, [&](const auto& side) {
      const Photo& photo = photos[side.first];
      return !photo.removed && photo.*step.field == side.second.first;
    });
  }

  // Its own inverse, which is why undo and redo share it: afterwards `first` is again what is
  // there now, and `second` what the next swap would bring.
  void swap_in(Step& step) {
    for (auto& [id, side] : step.sides) {
      if (step.field == nullptr) {
        photos[id].removed = !photos[id].removed;
      } else {
        photos[id].*step.field = side.second;
        std::swap(side.first, side.second);
      }
    }
  }

  // For new steps only: `restore` moves steps between the lists itself, as clearing `redo_` there
  // would lose the rest. The 101st step pushes out the oldest.
  void push(const Step& step) {
    redo_.clear();
    undo_.push_back(step);
    if (undo_.size() > 100) undo_.pop_front();
  }

  std::deque<Step> undo_;
  std::deque<Step> redo_;
  int writes_ = 0;
};

// Photos 1 to 120 in order of capture, of which every third has a JPEG as well.
struct RandomCulling : ::testing::Test, testing::DrivenCatalog {
  RandomCulling() {
    // The CR3 files go in first because `pair` and the grid check use a photo's number as the
    // catalog id of its CR3.
    for (int id = 1; id <= 120; ++id) {
      model.photos[id];
      files[id] = {add_photo({std::to_string(id) + ".CR3", id}).id};
    }
    for (int id = 3; id <= 120; id += 3) {
      files[id].push_back(add_photo({.capture_ts = id}).id);
      pair(id, files[id].back());
    }
    launch_settled();
  }

  // Mostly the same few, so that steps overlap; by either file.
  std::pair<std::set<int>, json::Array> select() {
    std::vector<int> first_few;
    for (const auto& [id, photo] : model.photos) {
      if (!photo.removed && first_few.size() < 6) first_few.push_back(id);
    }
    std::pair<std::set<int>, json::Array> selection;
    // Draws with replacement, so a photo may come twice, even by both its files; the set then
    // holds it once while the request repeats it.
    for (auto count = random() % 3 + 1; count > 0; --count) {
      const int id = first_few.at(random() % first_few.size());
      selection.first.insert(id);
      selection.second.emplace_back(std::to_string(files[id][random() % files[id].size()]));
    }
    return selection;
  }

  Value restore(bool undo) {
    const auto answer =
        app->invoke(undo ? "catalog_cull_undo" : "catalog_cull_redo", R"({"request": {}})");
    const std::string expected = model.restore(undo);
    // An empty code stands for success on both sides; otherwise the application must refuse with
    // the code that the model names.
    EXPECT_EQ(answer ? Value("") : answer.error()["error"]["code"], expected);
    ++outcomes[answer ? *(*answer)["action"].as_string() + (undo ? " undone" : " redone")
                      : expected];
    return answer.value_or(Value());
  }

  Value take_a_step() {
    const auto [ids, image_ids] = select();
    // Of 100 throws, 30 cull, 12 rotate, 3 remove, 35 undo and 20 redo.
    const auto dice = random() % 100;
    if (dice < 30) {
      const int cull = static_cast<int>(random() % 4);
      model.set_cull(ids, cull);
      return request("catalog_set_cull",
                     Object{{"image_ids", image_ids}, {"cull", cull_words.at(cull)}});
    }
    if (dice < 42) {
      const bool right = dice % 2 == 0;
      model.rotate(ids, right ? 90 : 270);
      return request("catalog_grid_rotate",
                     Object{{"image_ids", image_ids}, {"direction", right ? "right" : "left"}});
    }
    if (dice < 45) {
      model.remove(ids);
      return request("catalog_grid_remove", Object{{"image_ids", image_ids}});
    }
    return restore(dice < 80);
  }

  void expect_files_as_modelled() {
    std::set<std::tuple<std::int64_t, int, int>> expected;
    for (const auto& [id, photo] : model.photos) {
      if (photo.removed) continue;
      // Both files of a pair must carry the cull and the rotation, even if the step named just
      // one, and a removed photo must have no row left.
      for (const std::int64_t file : files[id])
        expected.emplace(file, photo.cull.first, photo.rotation.first);
    }
    const auto stored =
        all<std::tuple<std::int64_t, int, int>>("SELECT id, cull, rotation FROM images");
    EXPECT_EQ(std::set(stored.begin(), stored.end()), expected);
  }

  void expect_grid_as_modelled(const Value& answer) {
    std::array<int, 4> counts{};
    json::Array visible;
    for (const auto& [id, photo] : model.photos) {
      if (photo.removed) continue;
      ++counts.at(photo.cull.first);
      // Rejected photos are counted but must be missing from the grid's ids.
      if (photo.cull.first != reject) visible.emplace_back(std::to_string(id));
    }
    json::Array expected;
    for (const int count : counts) expected.emplace_back(std::to_string(count));
    if (answer["action"] == "cull") {
      EXPECT_EQ(answer["counts"], expected);
    }
    const Value grid = prepare_grid(nullptr, true);
    EXPECT_EQ(grid["counts"], expected);
    // The limit exceeds the 120 photos, so one page holds them all.
    const Object everything{{"token", grid["token"]}, {"offset", 0}, {"limit", 500}};
    EXPECT_EQ(request("catalog_grid_index_page", everything)["ids"], visible);
  }

  Model model;
  std::map<int, std::vector<std::int64_t>> files;
  std::map<std::string, int> outcomes;
  std::mt19937 random{6};
};

TEST_F(RandomCulling, CatalogAndGridFollowTheModel) {
  prepare_grid(nullptr, true);
  // Stops at the first step that fails, since later ones would start from a state that already
  // differs.
  for (int step = 0; step < 2000 && !HasFailure(); ++step) {
    SCOPED_TRACE(step);
    expect_grid_as_modelled(take_a_step());
    expect_files_as_modelled();
  }
  for (const char* outcome : {"cull undone", "cull redone", "rotate undone", "rotate redone",
                              "remove undone", "remove redone", "cull_operation_discarded"}) {
    EXPECT_GT(outcomes[outcome], 0) << outcome;
  }
}

}  // namespace
}  // namespace vorlen::cull
