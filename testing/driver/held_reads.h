#pragma once

#include <condition_variable>

#include "base/guarded.h"
#include "files/file.h"

struct sqlite3_vfs;

namespace vorlen::driver {

// A catalog's disk that stops answering in the middle of one query, or altogether: while set, each
// read that SQLite makes of a database at or below `folder` while it runs a statement whose text
// holds `query` waits until it is set again. Every other statement reads on, the openings and
// set-up statements of connections among them, as does every write. With no `query`, every read of
// a database there or of its log waits, whatever the connection does, its opening among them. The
// close of a connection one of whose reads waited may be held too, as a disk that answers again
// late would hold it, and with no `query` the close of every connection there. It becomes SQLite's
// default VFS, so make it before any connection is opened.
class HeldReads {
 public:
  struct Setting {
    Path folder;
    std::string query;  // Empty for every read.
  };

  HeldReads();
  HeldReads(const HeldReads&) = delete;
  HeldReads& operator=(const HeldReads&) = delete;
  ~HeldReads();

  // Nothing set lets every held read go on.
  void set(std::optional<Setting> setting);
  // Returns once some read has waited since it was set, or after `limit`.
  bool wait_for_reader(std::chrono::seconds limit);
  // The same for the read with which a connection's opening begins.
  bool wait_for_opener(std::chrono::seconds limit);
  // While held, the close of a connection one of whose reads waited waits too, and while every
  // read is held, the close of every connection there.
  void hold_closes(bool held);
  // Returns once some close has waited since they were held, or after `limit`.
  bool wait_for_closer(std::chrono::seconds limit);

  struct State {
    std::optional<Setting> setting;
    std::uint64_t generation = 0;  // Of the setting.
    bool has_reader = false;
    bool has_opener = false;  // A reader that is a connection's opening.
    bool closes_held = false;
    bool has_closer = false;
  };

  // Whether a statement of `sql` on the database at `path` is the one whose reads are held.
  bool is_held_query(const char* path, const char* sql);
  // Whether every read of the database or log at `path` is held, wherever it is made.
  bool holds_every_read(const std::string& path);
  // Waits while a read of `path`, which may be the `opening` of its connection, is to be held:
  // until it is set again, to a setting that does not hold every read there.
  void hold(const std::string& path, bool opening);
  // Waits while closes are held.
  void hold_close();

 private:
  Guarded<State> state_;
  std::condition_variable changed_;
  sqlite3_vfs* base_;
  std::unique_ptr<sqlite3_vfs> vfs_;
};

}  // namespace vorlen::driver
