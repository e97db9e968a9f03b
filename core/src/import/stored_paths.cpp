/*
 * Turns paths beneath a root into stored ones and back, and a folder into a half-open range of
 * text.
 */
#include "import/stored_paths.h"

namespace vorlen::import {
namespace {

// No UTF-8 text holds this byte, so it sorts after all of them.
constexpr std::string_view after_every_text = "\xFF";
constexpr char after_slash = '/' + 1;

}  // namespace

StoredPaths::StoredPaths(std::string_view root_path)
    : root_lacks_separator_(!root_path.ends_with('/') && !root_path.ends_with('\\')) {}

std::string StoredPaths::stored_rel(std::string_view path) const {
  return std::string(root_lacks_separator_ ? "/" : "").append(path);
}

// For a root without a final separator, `a/b` gives "/a/b/" up to "/a/b0", as '0' follows '/' in
// ASCII; the sibling "/a/b-2" stays out.
PathRange StoredPaths::range_for(std::string_view folder) const {
  if (folder.empty() && !root_lacks_separator_) return {"", std::string(after_every_text)};
  const std::string base = folder.empty() ? "" : stored_rel(folder);
  return {base + '/', base + after_slash};
}

std::string_view beneath_root(std::string_view stored_rel) {
  return stored_rel.substr(stored_rel.starts_with('/') ? 1 : 0);
}

}  // namespace vorlen::import
