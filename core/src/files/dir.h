#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"

namespace vorlen::files {

// What to do about a symbolic link anywhere in a relative path.
enum class Links {
  refuse,
  beneath,  // Follow it as long as it stays beneath the folder.
};

struct DirEntry {
  std::string name;
  FileKind kind;  // Of the entry itself, never of a link's target.
};

struct DiskSpace {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  bool read_only = false;
};

// An open folder, and the one door to what is in it. A `path` is relative and can never leave the
// folder; a `name` is a single component. Whatever happens to the folder's own path afterwards,
// the handle stays on the folder that was opened.
class Dir : public Descriptor {
 public:
  explicit Dir(Descriptor descriptor) : Descriptor(std::move(descriptor)) {}

  // These two take a whole path and follow its links.
  static IoResult<Dir> open(const Path& path);
  static IoResult<Dir> create_all(const Path& path);

  IoResult<Dir> duplicate() const;
  // The folder that holds this one; the root is its own parent.
  IoResult<Dir> parent() const;

  // An empty path is this folder.
  IoResult<Dir> open_dir(std::string_view path, Links links = Links::refuse) const;
  // Opens `path`, first making each folder of it that is missing.
  IoResult<Dir> ensure_dir(std::string_view path) const;
  // For reading. Anything but a regular file is `invalid_input`; a pipe cannot make it wait.
  IoResult<File> open_file(std::string_view path, Links links = Links::refuse) const;
  // A new file for reading and writing; `already_exists` if the name is taken by anything.
  IoResult<File> create_new(std::string_view name, std::uint32_t permissions = 0666) const;
  // For reading and writing, keeping what is in it. Meant for lock files.
  IoResult<File> open_or_create(std::string_view name, std::uint32_t permissions = 0666) const;

  // Of the entry itself, even if it is a link.
  IoResult<Metadata> stat(std::string_view path) const;
  // Every entry but "." and "..", in no particular order. A drive that does not report the kinds
  // of entries costs a look at each.
  IoResult<std::vector<DirEntry>> list() const;
  // The same entries' names alone, which never costs a look at one.
  IoResult<std::vector<std::string>> names() const;
  IoResult<DiskSpace> space() const;

  IoResult<void> make_dir(std::string_view name, std::uint32_t permissions = 0777) const;
  IoResult<void> remove_file(std::string_view name) const;
  // Only an empty one.
  IoResult<void> remove_dir(std::string_view name) const;
  // A file, or a folder with all that is in it. Links are removed, never followed.
  IoResult<void> remove_tree(std::string_view name) const;

  // Replaces whatever has `new_name`.
  IoResult<void> rename(std::string_view name, const Dir& to, std::string_view new_name) const;
  // Fails with `already_exists` instead, or `unsupported` where the file system cannot promise it.
  IoResult<void> rename_noreplace(std::string_view name, const Dir& to,
                                  std::string_view new_name) const;
  IoResult<void> link(std::string_view name, const Dir& to, std::string_view new_name) const;

 private:
  IoResult<Descriptor> open_beneath(std::string_view path, int flags, Links links,
                                    std::uint32_t permissions = 0) const;
  IoResult<void> rename_with(unsigned flags, std::string_view name, const Dir& to,
                             std::string_view new_name) const;
  IoResult<void> unlink(std::string_view name, int flags) const;
};

// Whether `name` is one path component: not empty, not "." or "..", without "/" or NUL.
bool is_component(std::string_view name);

// What a whole path leads to, following links.
IoResult<Metadata> stat_path(const Path& path);
// Opens a regular file for reading by its whole path, following links.
IoResult<File> open_path(const Path& path);
// The contents of such a file; `invalid_data` when it is longer than `limit`.
IoResult<std::string> read_text(const Path& path, std::uint64_t limit = no_size_limit);
// The absolute path without links, "." or "..". It must exist.
IoResult<Path> canonical(const Path& path);

// Whether a path within a folder was refused for a link on the way, which a `Dir` follows never
// out of its folder, and not at all where links are refused: what the path named is not there.
bool is_link_in_the_way(const IoError& error);

}  // namespace vorlen::files
