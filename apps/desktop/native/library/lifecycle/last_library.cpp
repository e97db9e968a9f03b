/*
 * Keeps the library to reopen as a small JSON file in the application's own folder, read at launch
 * and replaced as a whole on writing.
 */
#include "native/library/lifecycle/last_library.h"

#include "base/json/record.h"
#include "base/unicode.h"
#include "files/replace_file.h"

namespace vorlen::library {
namespace {

constexpr std::string_view file_name = "last_library.json";

struct LastLibrary {
  std::string path;
  std::string name;
};
JSON_RECORD(LastLibrary, path, name);

}  // namespace

std::optional<Remembered> read_last_library(const Env& env) {
  const std::optional<Path> file = env.config_file(file_name);
  if (!file) return std::nullopt;
  const auto stored = json::read<LastLibrary>(files::read_text(*file).value_or(""));
  if (!stored) return std::nullopt;
  // A stored name that makes no valid label does not lose the library: the path is kept and the
  // label becomes "Library".
  const auto label = files::DisplayLabel::of(unicode::trim(stored->name));
  return Remembered{stored->path, label.value_or(files::DisplayLabel::from_name_or("", "Library"))};
}

IoResult<void> write_last_library(const Remembered& library, const Env& env) {
  const std::optional<Path> file = env.config_file(file_name);
  if (!file) return fail(IoError{IoErrorKind::other, "no config directory"});
  // JSON text is Unicode, while a Linux path may hold any bytes. Such a path would not read back
  // as the same folder, so it is refused.
  if (!unicode::is_valid(library.folder.native())) {
    return fail(IoError{IoErrorKind::invalid_data, "the library's path is not valid UTF-8"});
  }
  return files::replace_file(*file, json::write(LastLibrary{library.folder, library.label.text()}));
}

}  // namespace vorlen::library
