/*
 * Keeps one installed pack, its owner record and its removal marker in a single folder, reached
 * through the directory handle that open() obtains once the location has passed its checks. The
 * other methods work by single names relative to that handle, and a folder is deleted only after
 * checked_tree has walked the whole of it. Nothing about the disk's state is cached, so each
 * method looks again. Changes to the owner list go through set_owners, which writes a second file
 * and renames it over the first.
 */
#include "native/sample/pack/pack_root.h"

#include <algorithm>

#include "base/json/value.h"
#include "files/protected_library.h"

namespace vorlen::sample_ipc::pack {
namespace {

using files::Dir;

constexpr std::string_view installed = "1";
constexpr std::string_view owner_file = "owner.json";
constexpr std::string_view owner_next = ".owner-next";
constexpr std::string_view marker = "remove-pending";
constexpr std::uint64_t max_owner_bytes = 65'536;
constexpr std::uint64_t tree_budget = 512;
constexpr std::uint8_t deepest = 4;

// Removes a file; one that is not there counts as removed.
PackResult<void> remove_if_there(const Dir& dir, std::string_view name) {
  IoResult<void> removed = dir.remove_file(name);
  if (!removed && removed.error().kind != IoErrorKind::not_found) return fail(removed.error());
  return {};
}

PackResult<std::optional<files::Metadata>> stat_if_found(const Dir& dir, std::string_view name) {
  return TRY(if_found(dir.stat(name)));
}

// Refuses a folder in the protected library, judged by its handle as well as its path.
PackResult<void> guard(const Path& path) {
  const Path canonical = TRY(files::canonical(path));
  const Dir dir = TRY(Dir::open(canonical));
  if (!files::guard_handle(dir, canonical)) {
    return fail(Error::unsafe("the folder lies in the protected library"));
  }
  return {};
}

// Strips the last component until what is left can be found: for /a/new/data with only /a present,
// it answers /a. A path with nothing left to strip is an error, which also ends the loop.
PackResult<Path> nearest_existing(Path path) {
  while (!files::stat_path(path)) {
    if (!path.has_relative_path()) return fail(Error::unsafe("no folder above it exists"));
    path = path.parent_path();
  }
  return path;
}

PackResult<Owners> parse_owners(std::string_view text) {
  const json::Value value =
      TRY(json::parse(text).map_error([](const json::Error& e) { return Error::json(e.message); }));
  // Drops the detail of a field error, so both forms of the record fail with this one text.
  const auto as_json_error = [](const json::Error&) {
    return Error::json("data did not match any variant of untagged enum Owners");
  };
  if (value.as_array() != nullptr) {
    return json::from_value<Owners>(value).map_error(as_json_error);
  }
  // A bare object is accepted as a list of one, so callers deal only with lists.
  return Owners{TRY(json::from_value<Owner>(value).map_error(as_json_error))};
}

}  // namespace

PackResult<PackRoot> PackRoot::open(const Path& data_folder) {
  // A folder that does not exist has no handle to judge, so its closest existing ancestor stands
  // in for it. The folder itself is guarded once it exists, before `samples` is made in it.
  TRY(guard(TRY(nearest_existing(data_folder))));  // Before anything is created.
  TRY(Dir::create_all(data_folder));
  TRY(guard(data_folder));
  const Path data = TRY(files::canonical(data_folder));
  const Dir dir = TRY(Dir::open(data));
  const IoResult<files::Metadata> samples = dir.stat("samples");
  if (!samples) {
    TRY(dir.make_dir("samples"));
  } else if (!samples->is_dir()) {
    return fail(Error::unsafe("samples is not a folder"));
  }
  return PackRoot(data / "samples" / installed, TRY(dir.open_dir("samples")));
}

PackResult<bool> PackRoot::check() const {
  const std::optional<files::Metadata> found = TRY(stat_if_found(samples_, installed));
  if (!found) return false;
  if (!found->is_dir()) return fail(Error::unsafe("the pack is not a folder"));
  // root_ was built on a canonical path, so a different answer now means that a component has come
  // to resolve elsewhere, while samples_ still refers to the folder opened earlier.
  if (TRY(files::canonical(root_)) != root_) return fail(Error::unsafe("the pack has moved"));
  std::uint64_t budget = tree_budget;
  TRY(checked_tree(TRY(samples_.open_dir(installed)), 0, budget));
  return true;
}

PackResult<void> checked_tree(const Dir& folder, std::uint8_t depth, std::uint64_t& budget) {
  // The top folder has depth 0, so folders at depths 0 to 4 pass and one at depth 5 is refused
  // before it is listed.
  if (depth > deepest) return fail(Error::unsafe("the tree is too deep"));
  for (const files::DirEntry& entry : TRY(folder.list())) {
    // The reference shares one count across the whole recursion. Starting from 512, the 512th
    // entry brings it to 0 and the 513th is refused; subfolders count as entries, the top folder
    // does not.
    if (budget == 0) return fail(Error::unsafe("the tree is too large"));
    --budget;
    const files::Metadata metadata = TRY(folder.stat(entry.name));
    if (metadata.is_dir()) {
      TRY(checked_tree(TRY(folder.open_dir(entry.name)), depth + 1, budget));
    } else if (!metadata.is_file()) {
      return fail(Error::unsafe("the tree holds something other than files"));
    }
  }
  return {};
}

PackResult<void> PackRoot::delete_child(std::string_view name) const {
  const std::optional<files::Metadata> found = TRY(stat_if_found(samples_, name));
  if (!found) return {};
  if (!found->is_dir()) return fail(Error::unsafe("only a folder is deleted this way"));
  std::uint64_t budget = tree_budget;
  // The walk finishes before the first deletion, so a refused tree is left whole.
  TRY(checked_tree(TRY(samples_.open_dir(name)), 0, budget));
  TRY(samples_.remove_tree(name));
  return {};
}

PackResult<void> PackRoot::remove() const {
  // The answer for a missing pack is ignored because delete_child accepts one. An error still
  // stops the removal, including the moved-path test that delete_child does not make.
  TRY(check());
  return delete_child(installed);
}

// A failed lookup reads as not pending, and so does a folder with the marker's name.
bool PackRoot::removal_pending() const {
  const IoResult<files::Metadata> found = samples_.stat(marker);
  return found && found->is_file();
}

PackResult<void> PackRoot::tombstone(bool clear) const {
  if (clear) {
    return remove_if_there(samples_, marker);
  }
  // Fails if the marker exists, so setting it twice is an error while clearing it twice is not.
  const files::File file = TRY(samples_.create_new(marker));
  TRY(file.write_all(ByteView("1")));
  TRY(file.sync());
  return {};
}

PackResult<Owners> PackRoot::owners() const {
  const std::optional<files::Metadata> found = TRY(stat_if_found(samples_, owner_file));
  if (!found) return Owners();
  // Tested before the file is opened: 65,536 bytes pass, 65,537 do not. The read is given the same
  // limit, since the file could grow in between.
  if (!found->is_file() || found->size > max_owner_bytes) {
    return fail(Error::unsafe("the owner record is not a small file"));
  }
  const Bytes bytes = TRY(TRY(samples_.open_file(owner_file)).read_all(max_owner_bytes));
  return parse_owners(ByteView(bytes).text());
}

PackResult<bool> PackRoot::has_owners() const {
  return !TRY(owners()).empty();
}

PackResult<void> PackRoot::set_owners(const Owners& owners) const {
  if (owners.empty()) {
    TRY(this->owners());  // A record that cannot be read is not deleted either.
    return remove_if_there(samples_, owner_file);
  }
  // An interrupted write can leave this file behind, and create_new below would then fail.
  if (const auto left = TRY(stat_if_found(samples_, owner_next))) {
    if (!left->is_file()) return fail(Error::unsafe("the next owner record is not a file"));
    TRY(samples_.remove_file(owner_next));
  }
  {
    const files::File file = TRY(samples_.create_new(owner_next));
    TRY(file.write_all(json::write(owners)));
    TRY(file.sync());
  }
  // The new record takes the final name only after it is fully written and synced, so a failure
  // before this step leaves the old one in place.
  TRY(samples_.rename(owner_next, samples_, owner_file));
  return {};
}

PackResult<void> PackRoot::claim_owner(const Path& catalog,
                                       std::optional<std::string> root_uid) const {
  Owners owners = TRY(this->owners());
  const auto same_catalog = [&](const Owner& owner) { return Path(owner.catalog) == catalog; };
  // Without a root_uid, any entry for the catalog counts as recorded, so such a claim never erases
  // a known uid.
  const bool recorded = std::ranges::any_of(owners, [&](const Owner& owner) {
    return same_catalog(owner) && (!root_uid || owner.root_uid == root_uid);
  });
  if (recorded) return {};
  // Removing first keeps one entry per catalog; a changed uid moves that entry to the end of the
  // list.
  std::erase_if(owners, same_catalog);
  owners.push_back({catalog.native(), std::move(root_uid)});
  return set_owners(owners);
}

PackResult<bool> PackRoot::release_owner(const Path& catalog) const {
  Owners owners = TRY(this->owners());
  std::erase_if(owners, [&](const Owner& owner) { return Path(owner.catalog) == catalog; });
  // With the last owner gone the list is empty, and this call deletes the record.
  TRY(set_owners(owners));
  return !owners.empty();
}

// Case matters: VRN_0005.jpg passes and VRN_0005.JPG does not. Both kinds of slash are refused, so
// the name cannot reach into another folder.
bool is_photo_name(std::string_view name) {
  return name.size() >= 4 && name.starts_with("VRN_") && name.ends_with(".jpg") &&
         !name.contains('/') && !name.contains('\\');
}

}  // namespace vorlen::sample_ipc::pack
