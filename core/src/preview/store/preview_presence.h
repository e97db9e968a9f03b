#pragma once

#include <map>

#include "files/dir.h"
#include "preview/store/preview_store.h"

namespace vorlen::preview {

// Answers, for one photo after another, whether any of its previews is stored. Each folder of the
// store is opened once, and a folder that is not there answers for all its photos without a look,
// so that asking about many photos costs little more than a look-up each. Meant for one question
// of many photos: a folder made after it was first asked about is not seen.
class PreviewPresence {
 public:
  explicit PreviewPresence(PreviewStore store) : store_(std::move(store)) {}

  // Whether a thumb or full preview of either variant is a regular file with something in it,
  // behind a link too. A uid that is unsafe as a file name has none.
  bool any_of(std::string_view uid);

 private:
  bool is_stored(const PreviewKey& key);
  // Nothing when the folder cannot be opened.
  const files::Dir* folder_of(const PreviewKey& key);

  PreviewStore store_;
  // By variant, kind and shard, which is all that tells the folders apart.
  std::map<std::tuple<PreviewVariant, PreviewKind, std::string>, std::optional<files::Dir>>
      folders_;
};

}  // namespace vorlen::preview
