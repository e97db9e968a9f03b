/*
 * Runs PreviewPresence against a real PreviewStore in a temporary folder, both for one photo in
 * many states and for many photos in a row. The first test walks a table: each row puts something
 * on the disk for the same uid, and a presence made after that is asked about it twice. The second
 * asks one presence about several uids, so later answers come from folders that earlier questions
 * may have opened.
 */
#include "preview/store/preview_presence.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;

// What lies in the store under one photo's four names, and whether that counts as a preview.
struct Case {
  const char* what;
  std::function<void(const TempDir&, const PreviewStore&, const PreviewKey&)> make;
  bool stored;
};

TEST(PreviewPresence, CountsOnlyAFileWithSomethingInItUnderAnyOfAPhotosFourNames) {
  const auto under = [](PreviewKind kind, PreviewVariant variant) {
    // Captures by copy, since the row calls it after the outer lambda has returned.
    return [=](const TempDir&, const PreviewStore& store, const PreviewKey& key) {
      must(store.write({key.uid, kind, variant}, "jpeg"));
    };
  };
  // Bypasses `write` to put something other than a plain preview at the very path of the key,
  // whose defaults make it the full JPEG one. The folder has to be made first here.
  const auto placed = [](auto place) {
    return [=](const TempDir& temp, const PreviewStore& store, const PreviewKey& key) {
      const Path path = must(store.path_for(key));
      std::filesystem::create_directories(path.parent_path());
      place(temp, path);
    };
  };
  const Case cases[] = {
      {"nothing at all", [](auto&...) {}, false},
      {"the JPEG thumb", under(PreviewKind::thumb, PreviewVariant::jpeg), true},
      {"the JPEG preview", under(PreviewKind::full, PreviewVariant::jpeg), true},
      {"the RAW thumb", under(PreviewKind::thumb, PreviewVariant::raw), true},
      {"the RAW preview", under(PreviewKind::full, PreviewVariant::raw), true},
      {"another photo's preview in the same folder",
       [](const TempDir&, const PreviewStore& store, const PreviewKey& key) {
         must(store.write({key.uid + "-other", key.kind, key.variant}, "jpeg"));
       },
       false},
      {"an empty file", placed([](const TempDir& temp, const Path& path) {
         temp.write(path.lexically_relative(temp.path()), "");
       }),
       false},
      {"a folder",
       placed([](const TempDir&, const Path& path) { std::filesystem::create_directory(path); }),
       false},
      {"a link to a preview", placed([](const TempDir& temp, const Path& path) {
         temp.write("elsewhere.jpg", "jpeg");
         std::filesystem::create_symlink(temp / "elsewhere.jpg", path);
       }),
       true},
      {"a dangling link", placed([](const TempDir& temp, const Path& path) {
         std::filesystem::create_symlink(temp / "gone.jpg", path);
       }),
       false},
  };
  for (const Case& c : cases) {
    const TempDir temp;
    const PreviewStore store(temp / "previews");
    const PreviewKey key{"0190ab-photo"};
    c.make(temp, store, key);
    // Made after the row's files: a folder missing at the first question would stay missing for
    // this presence.
    PreviewPresence presence(store);
    EXPECT_EQ(presence.any_of(key.uid), c.stored) << c.what;
    // Now the folders are already looked up, and the answer must not change.
    EXPECT_EQ(presence.any_of(key.uid), c.stored) << c.what << ", asked again";
  }
}

TEST(PreviewPresence, AnswersEachPhotoOfManyAndNoneForAnUnsafeUid) {
  const TempDir temp;
  const PreviewStore store(temp / "previews");
  must(store.write({"ab-1", PreviewKind::thumb}, "jpeg"));
  must(store.write({"cd-2", PreviewKind::full, PreviewVariant::raw}, "jpeg"));
  PreviewPresence presence(store);
  // The first pair is spelled out because the list's element type is deduced from it; the bare
  // braces then convert to that type.
  for (const auto& [uid, stored] : {std::pair("ab-1", true),
                                    {"ab-3", false},
                                    {"cd-2", true},
                                    {"ef-4", false},
                                    {"../ab-1", false},
                                    {"a", false}}) {
    EXPECT_EQ(presence.any_of(uid), stored) << uid;
  }
}

}  // namespace
}  // namespace vorlen::preview
