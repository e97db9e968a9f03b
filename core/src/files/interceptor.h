#pragma once

#include <functional>
#include <string_view>

#include "base/io_error.h"
#include "base/named_enum.h"
#include "files/descriptor.h"

namespace vorlen::files {

// `write_out` writes a file's dirty pages and waits for them, which makes nothing durable.
NAMED_ENUM(DiskOp, open, create, stat, list, read, write, truncate, set_time, sync, lock, make_dir,
           rename, link, remove, write_out);

// A call that is about to reach the disk.
struct DiskCall {
  DiskOp op;
  int fd;  // The file, or the folder that `name` is in; -1 for a whole path.
  std::string_view name = {};
  std::string_view new_name = {};  // Of a rename or link.

  // The whole path of what the call works on.
  Path path() const;
};

// Sees every call of `Dir` and `File`, on every thread, while it lives. It is how tests fail, fill
// or kill at any point: an error that `observe` answers is the call's, and the disk is not touched.
class Interceptor {
 public:
  using Observer = std::function<IoResult<void>(const DiskCall&)>;
  // Whether the drive of a listing tells the kind of each entry, as most do; some shares and
  // older file systems leave every kind to a look of its own.
  using EntryKinds = std::function<bool(const DiskCall&)>;

  explicit Interceptor(Observer observe, EntryKinds entry_kinds = {});
  Interceptor(const Interceptor&) = delete;
  Interceptor& operator=(const Interceptor&) = delete;
  ~Interceptor();

  // Asks the current interceptor, if there is one. What the observer itself does is not observed.
  static IoResult<void> admit(const DiskCall& call);
  // Whether the listing `call` may take the kinds that the drive reports.
  static bool reports_entry_kinds(const DiskCall& call);

 private:
  Observer observe_;
  EntryKinds entry_kinds_;
  const Interceptor* previous_;
};

}  // namespace vorlen::files
