#pragma once

#include <functional>
#include <string_view>

namespace vorlen::preview {

// Told when the work on one photo has ended.
using Completion = std::function<void(bool succeeded, bool cancelled)>;
// Told when the work on one photo begins; the path is there for its extension.
using Observer = std::function<Completion(std::string_view relative_path)>;

// Tells `observer`, if there is one, and answers a completion that can always be called.
inline Completion observe(const Observer& observer, std::string_view relative_path) {
  Completion completion = observer ? observer(relative_path) : nullptr;
  return completion ? completion : [](bool, bool) {};
}

}  // namespace vorlen::preview
