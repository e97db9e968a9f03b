#include <fmt/core.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

// The preview cache cleared, the program quit and started again: the opening makes every photo's
// preview again in the background, though its last whole look found none lacking.
namespace vorlen::import_ipc {
namespace {

namespace fs = std::filesystem;

struct ClearedPreviews : ::testing::Test, testing::DrivenCatalog {
  std::vector<std::string> uids;

  ClearedPreviews() {
    for (int i = 0; i < 3; ++i) {
      const std::string name = fmt::format("{}.jpg", i);
      temp.write(temp / "photos" / name, testing::jpeg_file({.seed = 1U + i}));
      uids.push_back(add_photo({.path = name}).uid);
    }
  }

  // Once an opening's whole look has kept that it found no photo lacking a preview.
  void await_look_finding_none() const {
    const Path kept = testing::Driver::data_folder(temp.path()) / "previews/v4/looked-over";
    const auto found_none = [&] {
      if (!fs::exists(kept)) return false;
      for (const auto& entry : fs::recursive_directory_iterator(kept)) {
        // Its first line, the previews it saw, and its end.
        if (entry.is_regular_file() && std::ranges::count(temp.read(entry.path()), '\n') == 3) {
          return true;
        }
      }
      return false;
    };
    for (int tries = 0; !found_none(); ++tries) {
      if (tries == 3000) throw std::runtime_error("no whole look found none lacking");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST_F(ClearedPreviews, TheNextOpeningMakesThemAgain) {
  launch_settled();
  for (const std::string& uid : uids) await_first_preview(uid);
  app.reset();
  launch_remembered();
  await_look_finding_none();
  app->ok("settings_clear_preview_cache");
  app.reset();

  launch_remembered();
  for (const std::string& uid : uids) EXPECT_NO_THROW(await_first_preview(uid)) << uid;
}

}  // namespace
}  // namespace vorlen::import_ipc
