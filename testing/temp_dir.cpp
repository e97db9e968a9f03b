/*
 * Gives a test its own uniquely named folder under the system's temporary one and helpers that
 * work on paths relative to it, then deletes the folder on destruction.
 */
#include "testing/temp_dir.h"

#include <algorithm>
#include <fstream>

#include "base/uuid.h"
#include "testing/must.h"

namespace vorlen::testing {

namespace fs = std::filesystem;

TempDir::TempDir()
    : path_(fs::canonical(fs::temp_directory_path()) /
            ("vorlen-" + Uuid::v4().simple().substr(20))) {
  fs::create_directory(path_);
}

TempDir::~TempDir() {
  // Taking an error code keeps `remove_all` from throwing a filesystem error out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

files::Dir TempDir::dir(const Path& relative) const {
  return must(files::Dir::create_all(path_ / relative));
}

Path TempDir::write(const Path& relative, ByteView contents) const {
  Path target = path_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  // If the open failed, this call throws at once. The flush below makes write errors throw here
  // too, rather than be lost when the stream closes.
  out.exceptions(std::ios::failbit | std::ios::badbit);
  out << contents.text() << std::flush;
  return target;
}

std::string TempDir::read(const Path& relative) const {
  return must(files::read_text(path_ / relative));
}

bool TempDir::exists(const Path& relative) const {
  // Looks at a link itself, so a dangling one exists.
  return fs::exists(fs::symlink_status(path_ / relative));
}

std::vector<std::string> TempDir::files(const Path& relative) const {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(path_ / relative)) {
    // `is_directory` follows links, so the link check is what lists a link to a folder. The
    // iterator doesn't descend into it.
    if (entry.is_symlink() || !entry.is_directory()) {
      found.push_back(entry.path().lexically_relative(path_ / relative));
    }
  }
  std::ranges::sort(found);
  return found;
}

}  // namespace vorlen::testing
