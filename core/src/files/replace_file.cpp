#include "files/replace_file.h"

#include "base/uuid.h"

namespace vorlen::files {

TempFile::TempFile(File file, const Dir& dir, std::string name)
    : File(std::move(file)), dir_(&dir), name_(std::move(name)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : File(static_cast<File&&>(other)),
      dir_(std::exchange(other.dir_, nullptr)),
      name_(std::move(other.name_)) {}

TempFile::~TempFile() {
  if (dir_ != nullptr) (void)dir_->remove_file(name_);
}

IoResult<TempFile> TempFile::create(const Dir& dir, std::uint32_t permissions) {
  std::string name = ".vorlen-" + Uuid::v4().simple() + ".tmp";
  File file = TRY(dir.create_new(name, permissions));
  return TempFile(std::move(file), dir, std::move(name));
}

IoResult<void> TempFile::publish_as(std::string_view name) && {
  TRY(dir_->rename(name_, *dir_, name));
  dir_ = nullptr;
  return {};
}

IoResult<void> TempFile::publish_as_new(std::string_view name) && {
  TRY(dir_->rename_noreplace(name_, *dir_, name));
  dir_ = nullptr;
  return {};
}

IoResult<void> replace_file(const Dir& dir, std::string_view name, ByteView contents,
                            std::uint32_t permissions) {
  TempFile temp = TRY(TempFile::create(dir, permissions));
  TRY(temp.write_all(contents));
  TRY(temp.sync());
  TRY(std::move(temp).publish_as(name));
  return dir.sync();  // The rename is durable only once the folder is.
}

IoResult<void> replace_file(const Path& path, ByteView contents, std::uint32_t permissions) {
  const Dir dir = TRY(Dir::create_all(path.parent_path()));
  return replace_file(dir, path.filename().native(), contents, permissions);
}

IoResult<void> remove_durably(const Path& path) {
  const auto remove = [&]() -> IoResult<void> {
    const Dir dir = TRY(Dir::open(path.parent_path()));
    TRY(dir.remove_file(path.filename().native()));
    return dir.sync();
  };
  IoResult<void> removed = remove();
  return removed || removed.error().kind == IoErrorKind::not_found ? IoResult<void>() : removed;
}

}  // namespace vorlen::files
