/*
 * Tests length before characters; empty text needs its own check, since all_of holds for an empty
 * range.
 */
#include "native/telemetry/vocabulary/message_id.h"

#include <algorithm>

#include "base/text.h"

namespace vorlen::content::model {

bool valid_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, [](char c) {
    return text::is_alnum(c) || c == '_' || c == '-';
  });
}

}  // namespace vorlen::content::model
