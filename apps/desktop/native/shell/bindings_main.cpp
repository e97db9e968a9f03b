// Writes the interface's typed bindings to the file that its argument names.

#include "base/log.h"
#include "files/replace_file.h"
#include "native/shell/areas.h"

int main(int argc, char** argv) {
  using namespace vorlen;
  if (argc != 2) {
    log_bare("usage: vorlen-bindings FILE");
    return 2;
  }
  const std::string bindings = shell::command_table().typescript();
  // An untouched file spares the interface a rebuild.
  if (files::read_text(argv[1]).value_or("") == bindings) return 0;
  const IoResult<void> written = files::replace_file(argv[1], bindings);
  if (!written) log_line("{}: {}", argv[1], written.error().message);
  return written ? 0 : 1;
}
