/*
 * Reaches the disk through open folder descriptors, so that renaming or swapping a folder during
 * the work cannot redirect the next call. Relative paths are opened by open_beneath, where the
 * kernel itself refuses to leave the folder. Calls that change an entry by name take one checked
 * component instead, because mkdirat, unlinkat, renameat2 and linkat accept no such restriction.
 * Whole paths enter through open_whole_path, which follows links. Failures come back as IoResult
 * and are passed up by TRY.
 */
#include "files/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "base/text.h"
#include "files/system_call.h"

namespace vorlen::files {
namespace {

// Opening a pipe would wait for a writer without O_NONBLOCK, which regular files ignore.
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
constexpr int folder_flags = O_RDONLY | O_DIRECTORY;

// The system reads a path only up to its first NUL, so "photo\0x" would quietly open "photo" if it
// were let through. The copy also gives the callers a terminated string, which a string_view does
// not promise.
IoResult<std::string> checked_path(std::string_view path) {
  if (path.contains('\0'))
    return fail(IoError{IoErrorKind::invalid_input, "a path holds a NUL byte"});
  return std::string(path);
}

IoResult<std::string> checked_name(std::string_view name) {
  if (!is_component(name))
    return fail(IoError{IoErrorKind::invalid_input, "not a single path component"});
  return std::string(name);
}

// The -1 stands where other calls name their folder, since a whole path has none. O_CLOEXEC is
// added here so that no caller can forget it and leave the descriptor open in a program that is
// started later.
IoResult<Descriptor> open_whole_path(const Path& path, int flags) {
  const std::string whole = TRY(checked_path(path.native()));
  return Descriptor(TRY(system_call({DiskOp::open, -1, whole},
                                    [&] { return ::open(whole.c_str(), flags | O_CLOEXEC); })));
}

// Looks at the descriptor and not at the path, so what is judged is what was opened, even if the
// name has since been given to something else.
IoResult<File> require_regular(Descriptor descriptor) {
  if (!TRY(descriptor.metadata()).is_file()) {
    return fail(IoError{IoErrorKind::invalid_input, "not a regular file"});
  }
  return File(std::move(descriptor));
}

// An empty result means that the file system did not tell, which makes list ask stat; `other` is a
// known answer, such as a pipe or a device.
std::optional<FileKind> kind_of(const dirent64& entry) {
  switch (entry.d_type) {
    case DT_REG: return FileKind::regular;
    case DT_DIR: return FileKind::directory;
    case DT_LNK: return FileKind::symlink;
    case DT_UNKNOWN: return std::nullopt;
    default: return FileKind::other;
  }
}

// Each entry of `dir` but "." and "..".
IoResult<void> each_entry(const Dir& dir, const std::function<void(const dirent64&)>& visit) {
  // A descriptor of its own, because the position in the listing is shared by duplicates.
  const Dir fresh = TRY(dir.open_dir(""));
  // Records are read in place as dirent64, so the buffer needs that type's alignment.
  alignas(dirent64) std::array<char, 32 * 1024UL> buffer;
  // One call fills the buffer with as many whole records as fit, and a length of 0 marks the end
  // of the listing.
  while (const ssize_t length = TRY(system_call({DiskOp::list, dir.fd()}, [&] {
           return ::getdents64(fresh.fd(), buffer.data(), buffer.size());
         }))) {
    for (ssize_t offset = 0; offset < length;) {
      const auto& entry = *reinterpret_cast<const dirent64*>(buffer.data() + offset);
      // Records differ in length with their names, so the step to the next one comes from the
      // record itself.
      offset += entry.d_reclen;
      if (is_component(entry.d_name)) visit(entry);
    }
  }
  return {};
}

}  // namespace

IoResult<Dir> Dir::open(const Path& path) {
  return Dir(TRY(open_whole_path(path, folder_flags)));
}

// Climbs until a folder opens, then makes the missing ones on the way back. For "x/y/z" where only
// "x" exists, the calls for "x/y/z" and "x/y" find nothing, "x" opens, and then "y" and "z" are
// made in turn. A path with nothing relative in it, such as "/", has no parent to try and ends the
// climb.
IoResult<Dir> Dir::create_all(const Path& path) {
  IoResult<Dir> existing = open(path);
  if (existing || existing.error().kind != IoErrorKind::not_found || !path.has_relative_path()) {
    return existing;
  }
  const Dir parent = TRY(create_all(path.has_parent_path() ? path.parent_path() : "."));
  // The last part is empty for "a/b/", whose parent path is "a/b": the recursion has then made the
  // folder already.
  if (is_component(path.filename().native())) TRY(parent.ensure_dir(path.filename().native()));
  return open(path);
}

IoResult<Dir> Dir::duplicate() const {
  return Dir(TRY(duplicate_descriptor()));
}

IoResult<Dir> Dir::parent() const {
  return Dir(Descriptor(TRY(system_call({DiskOp::open, fd(), ".."}, [&] {
    return ::openat(fd(), "..", folder_flags | O_CLOEXEC);
  }))));
}

IoResult<Descriptor> Dir::open_beneath(std::string_view path, int flags, Links links,
                                       std::uint32_t permissions) const {
  const std::string relative = TRY(checked_path(path));
  // openat2 rejects a mode other than zero when nothing is to be created, which is why
  // `permissions` is 0 by default. RESOLVE_BENEATH fails with EXDEV for an absolute path or a ".."
  // that climbs out.
  const open_how how{
      .flags = static_cast<std::uint64_t>(flags | O_CLOEXEC),
      .mode = permissions,
      .resolve = static_cast<std::uint64_t>(
          RESOLVE_BENEATH | (links == Links::refuse ? RESOLVE_NO_SYMLINKS : RESOLVE_NO_MAGICLINKS)),
  };
  const DiskOp op = (flags & O_CREAT) != 0 ? DiskOp::create : DiskOp::open;
  const IoResult<long> opened = system_call({op, fd(), path}, [&] {
    return ::syscall(SYS_openat2, fd(), relative.c_str(), &how, sizeof how);
  });
  if (opened) return Descriptor(static_cast<int>(*opened));
  if (opened.error().os_error != EXDEV) return fail(opened.error());
  // A link that leads out of the folder, most often one put where a folder was, is no matter of
  // permissions: it is told as a link, which is what the user can act on.
  return fail(IoError{IoErrorKind::filesystem_loop, "a link on the way leads outside of its folder",
                      EXDEV});
}

IoResult<Dir> Dir::open_dir(std::string_view path, Links links) const {
  return Dir(TRY(open_beneath(path.empty() ? "." : path, folder_flags, links)));
}

// Tries the whole path first, and walks it only when something is missing; any other failure, such
// as a link on the way, is returned at once. Folders made before a later failure stay.
IoResult<Dir> Dir::ensure_dir(std::string_view path) const {
  IoResult<Dir> existing = open_dir(path);
  if (existing || existing.error().kind != IoErrorKind::not_found) return existing;
  Dir current = TRY(duplicate());
  for (const std::string_view name : text::split(path, '/')) {
    const IoResult<void> made = current.make_dir(name);
    // Somebody else may have made the folder in the meantime, or it was there from the start. If
    // the name belongs to a file or a link, the open_dir that follows fails.
    if (!made && made.error().kind != IoErrorKind::already_exists) return fail(made.error());
    current = TRY(current.open_dir(name));
  }
  return current;
}

IoResult<File> Dir::open_file(std::string_view path, Links links) const {
  return require_regular(TRY(open_beneath(path, read_flags, links)));
}

// O_EXCL means that a success made the file just now, so it needs no check for being regular.
IoResult<File> Dir::create_new(std::string_view name, std::uint32_t permissions) const {
  return File(TRY(open_beneath(TRY(checked_name(name)), O_RDWR | O_CREAT | O_EXCL, Links::refuse,
                               permissions)));
}

// Without O_EXCL the name may already belong to a pipe or a device, hence the check. Without
// O_TRUNC existing contents stay, and the permissions matter only if the file is made.
IoResult<File> Dir::open_or_create(std::string_view name, std::uint32_t permissions) const {
  return require_regular(TRY(open_beneath(TRY(checked_name(name)), O_RDWR | O_CREAT | O_NONBLOCK,
                                          Links::refuse, permissions)));
}

IoResult<Metadata> Dir::stat(std::string_view path) const {
  if (is_component(path)) return metadata_at(fd(), std::string(path));
  // With O_PATH and O_NOFOLLOW together, a link at the end of the path is opened itself, while
  // Links::refuse still rejects links before it. O_PATH also needs no read permission on the
  // entry.
  return TRY(open_beneath(path, O_PATH | O_NOFOLLOW, Links::refuse)).metadata();
}

IoResult<std::vector<DirEntry>> Dir::list() const {
  const bool kinds_known = Interceptor::reports_entry_kinds({DiskOp::list, fd()});
  std::vector<DirEntry> entries;
  TRY(each_entry(*this, [&](const dirent64& entry) {
    const std::optional<FileKind> kind = kinds_known ? kind_of(entry) : std::nullopt;
    // An entry that cannot be looked at, perhaps because it was removed meanwhile, is still
    // listed, with the kind of an empty Metadata.
    entries.push_back({entry.d_name, kind ? *kind : stat(entry.d_name).value_or(Metadata()).kind});
  }));
  return entries;
}

IoResult<std::vector<std::string>> Dir::names() const {
  std::vector<std::string> names;
  TRY(each_entry(*this, [&](const dirent64& entry) { names.emplace_back(entry.d_name); }));
  return names;
}

IoResult<DiskSpace> Dir::space() const {
  struct statvfs status{};
  TRY(system_call({DiskOp::stat, fd()}, [&] { return ::fstatvfs(fd(), &status); }));
  // Blocks are counted in units of f_frsize: 1000 blocks of 4096 give 4,096,000 bytes. f_bavail
  // leaves out what is reserved for the superuser.
  return DiskSpace{status.f_blocks * status.f_frsize, status.f_bavail * status.f_frsize,
                   (status.f_flag & ST_RDONLY) != 0};
}

IoResult<void> Dir::make_dir(std::string_view name, std::uint32_t permissions) const {
  const std::string entry = TRY(checked_name(name));
  TRY(system_call({DiskOp::make_dir, fd(), name},
                  [&] { return ::mkdirat(fd(), entry.c_str(), permissions); }));
  return {};
}

IoResult<void> Dir::remove_file(std::string_view name) const {
  return unlink(name, 0);
}

IoResult<void> Dir::remove_dir(std::string_view name) const {
  return unlink(name, AT_REMOVEDIR);
}

// Each level holds its folder open and removes by name within it. A folder swapped for a link
// after the stat makes open_dir fail, so the removal does not wander elsewhere. The first failure
// stops everything, with what was removed by then gone.
IoResult<void> Dir::remove_tree(std::string_view name) const {
  if (!TRY(stat(TRY(checked_name(name)))).is_dir()) return remove_file(name);
  const Dir folder = TRY(open_dir(name));
  // The listing is complete before the first removal, so removing cannot disturb it.
  for (const DirEntry& entry : TRY(folder.list())) TRY(folder.remove_tree(entry.name));
  return remove_dir(name);
}

IoResult<void> Dir::unlink(std::string_view name, int flags) const {
  const std::string entry = TRY(checked_name(name));
  TRY(system_call({DiskOp::remove, fd(), name},
                  [&] { return ::unlinkat(fd(), entry.c_str(), flags); }));
  return {};
}

IoResult<void> Dir::rename(std::string_view name, const Dir& to, std::string_view new_name) const {
  return rename_with(0, name, to, new_name);
}

IoResult<void> Dir::rename_noreplace(std::string_view name, const Dir& to,
                                     std::string_view new_name) const {
  return rename_with(RENAME_NOREPLACE, name, to, new_name).map_error([](IoError error) {
    // A file system that does not know RENAME_NOREPLACE answers EINVAL. Other errors, among them
    // `already_exists`, pass unchanged.
    if (error.os_error != EINVAL && error.kind != IoErrorKind::unsupported) return error;
    return IoError{IoErrorKind::unsupported,
                   "this platform or filesystem has no rename that refuses to replace"};
  });
}

IoResult<void> Dir::rename_with(unsigned flags, std::string_view name, const Dir& to,
                                std::string_view new_name) const {
  const std::string from = TRY(checked_name(name));
  const std::string target = TRY(checked_name(new_name));
  TRY(system_call({DiskOp::rename, fd(), name, new_name},
                  [&] { return ::renameat2(fd(), from.c_str(), to.fd(), target.c_str(), flags); }));
  return {};
}

IoResult<void> Dir::link(std::string_view name, const Dir& to, std::string_view new_name) const {
  const std::string from = TRY(checked_name(name));
  const std::string target = TRY(checked_name(new_name));
  // With flags of 0, a `name` that is a symbolic link gets a second name itself, and its target
  // does not.
  TRY(system_call({DiskOp::link, fd(), name, new_name},
                  [&] { return ::linkat(fd(), from.c_str(), to.fd(), target.c_str(), 0); }));
  return {};
}

bool is_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\0');
}

IoResult<Metadata> stat_path(const Path& path) {
  // O_PATH without O_NOFOLLOW follows links to the target and needs no permission to read it.
  return TRY(open_whole_path(path, O_PATH)).metadata();
}

IoResult<File> open_path(const Path& path) {
  return require_regular(TRY(open_whole_path(path, read_flags)));
}

IoResult<std::string> read_text(const Path& path, std::uint64_t limit) {
  const Bytes contents = TRY(TRY(open_path(path)).read_all(limit));
  return std::string(ByteView(contents).text());
}

// The open resolves the links, and the descriptor then tells where it ended up.
IoResult<Path> canonical(const Path& path) {
  return TRY(open_whole_path(path, O_PATH)).path();
}

bool is_link_in_the_way(const IoError& error) {
  return error.kind == IoErrorKind::filesystem_loop || error.os_error == EXDEV;
}

}  // namespace vorlen::files
