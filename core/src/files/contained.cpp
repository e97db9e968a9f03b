/*
 * Opens, makes, measures and removes folders by going through an open parent: a path is split into
 * parent and last component, the parent is opened by path and the child by name within it. When
 * opening, a missing folder is an empty answer, while a link or another failure is an error, so
 * callers must tell the two apart.
 */
#include "files/contained.h"

#include <algorithm>

namespace vorlen::files {
namespace {

constexpr std::string_view not_openable = "the folder is a link or cannot be opened";

IoError refusal(std::string_view why) {
  return {IoErrorKind::other, std::string(why)};
}

bool is_missing(const IoResult<Dir>& opened) {
  return !opened && opened.error().kind == IoErrorKind::not_found;
}

struct Place {
  Path parent;
  std::string name;
};

// A trailing slash is dropped first: "/a/b/" gives parent "/a" and name "b". A lone "b" has no
// parent and is refused.
IoResult<Place> place_of(const Path& path) {
  const Path named = path.has_filename() ? path : path.parent_path();
  if (!named.has_parent_path() || !is_component(named.filename().native())) {
    return fail(refusal("not a folder path"));
  }
  return Place{named.parent_path(), named.filename()};
}

IoResult<std::optional<Dir>> open_child(const Dir& dir, std::string_view name,
                                        std::string_view why_not) {
  IoResult<Dir> child = dir.open_dir(name);
  if (!child && !is_missing(child)) return fail(refusal(why_not));
  return std::move(child).ok();
}

// What cannot be opened or read counts as zero, so one such entry does not end the count.
std::uint64_t size_of_entry(const Dir& dir, const DirEntry& entry) {
  if (entry.kind == FileKind::directory) {
    const IoResult<Dir> child = dir.open_dir(entry.name);
    return child ? size_of(*child) : 0;
  }
  const IoResult<Metadata> found = dir.stat(entry.name);
  return found && found->is_file() ? found->size : 0;
}

}  // namespace

IoResult<std::optional<Dir>> open_dir_nofollow(const Path& path) {
  const Place place = TRY(place_of(path));
  const IoResult<Dir> parent = Dir::open(place.parent);
  if (is_missing(parent)) return std::nullopt;
  if (!parent) return fail(parent.error());
  std::optional<Dir> dir = TRY(open_child(*parent, place.name, not_openable));
  // Both sides are resolved, so links above the last component cancel out: with /a linking to /x,
  // /a/b and its parent give /x/b twice. A last component that leads elsewhere makes them differ.
  if (dir && TRY(files::canonical(path)) != TRY(files::canonical(place.parent)) / place.name) {
    return fail(refusal("the folder does not resolve to where it is"));
  }
  return dir;
}

IoResult<std::optional<Dir>> open_store_root(const Path& base, std::string_view name) {
  const std::optional<Dir> dir = TRY(open_dir_nofollow(base));
  if (!dir) return std::nullopt;
  return open_child(*dir, name, "the store folder is a link or cannot be opened");
}

IoResult<Dir> create_dir_nofollow(const Dir& dir, std::string_view name) {
  const IoResult<void> made = dir.make_dir(name);
  // An entry that already exists is accepted at this point; the open after it decides whether it
  // is a usable folder.
  if (!made && made.error().kind != IoErrorKind::already_exists) return fail(made.error());
  return dir.open_dir(name).or_error(refusal(not_openable));
}

IoResult<Dir> open_or_create_dir_nofollow(const Path& path) {
  const Place place = TRY(place_of(path));
  TRY(Dir::create_all(place.parent));
  const std::optional<Dir> parent = TRY(open_dir_nofollow(place.parent));
  if (!parent) return fail(refusal("the parent folder is missing"));
  return create_dir_nofollow(*parent, place.name);
}

IoResult<FileId> dir_identity(const Dir& dir) {
  return TRY(dir.metadata()).id;
}

IoResult<FileId> child_dir_identity(const Dir& dir, std::string_view name) {
  return dir_identity(TRY(dir.open_dir(name)));
}

IoResult<void> remove_child(const Dir& dir, std::string_view name) {
  const IoResult<Metadata> entry = dir.stat(name);
  if (entry) return dir.remove_tree(name);
  if (entry.error().kind == IoErrorKind::not_found) return {};
  return fail(entry.error());
}

std::uint64_t size_of(const Dir& dir) {
  std::uint64_t total = 0;
  for (const DirEntry& entry : dir.list().value_or(std::vector<DirEntry>())) {
    // Adds at most what is left below no_size_limit, so the sum stops there and cannot wrap.
    total += std::min(size_of_entry(dir, entry), no_size_limit - total);
  }
  return total;
}

}  // namespace vorlen::files
