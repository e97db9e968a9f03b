#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/clock.h"
#include "files/dir.h"
#include "files/drive.h"
#include "files/identity.h"
#include "files/own_folder.h"
#include "files/source_guard_error.h"

namespace vorlen::files {

// Stays open for whoever holds it, even after its root was removed or moved.
using RootHandle = std::shared_ptr<const Dir>;

struct RootPath {
  std::int64_t id = 0;
  std::string path;
  // What the library recorded of its folder: another folder at the path is not it. None for a
  // root added before folders were known by what they are, which is then taken by its path.
  std::optional<SourceIdentity> identity = {};
  // Where the identity tells the folder only within one mount, a few of its photos, by which the
  // folder is known again after its drive was mounted again.
  std::vector<RecordedPhoto> photos = {};
};

// A root's folder known again at its path by one of its photos, with what it is on this mount.
struct IdentityRead {
  std::int64_t root_id = 0;
  std::string path;
  SourceIdentity found;

  bool operator==(const IdentityRead&) const = default;
};

// A look at one root's folder, begun while the table held what it holds at that moment.
struct RootLook {
  std::int64_t root_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t number = 0;  // Later looks have higher numbers.
};

// Opens a folder by its whole path, following links. It takes as long as the volume does.
SourceResult<Dir> open_root(const Path& path);

// The open folders of the current library's roots, through which every original is read. Copies
// share one table, and any thread may use it.
class LibraryRoots {
 public:
  LibraryRoots();

  // Replaces the table with these roots. Each drive's are opened on a thread of its own, so one
  // that hangs holds up no other, and the caller for no longer than `wait`. Roots that open later
  // become available then. A drive that still hangs from an earlier call gets no second thread;
  // one mounted again since is another drive, and gets one.
  void open_all_within(const std::vector<RootPath>& roots,
                       Duration wait = std::chrono::seconds(2)) const;
  // The same in two steps, for a caller that replaces the table under a lock of its own and waits
  // once it has let go of it; it may read the mount table before it takes that lock too.
  struct Opening {
    std::vector<DriveRef> started;  // The drives whose threads were started for it.
    std::uint64_t generation = 0;   // Of the table that it fills.
  };
  Opening begin_opening(const std::vector<RootPath>& roots) const;
  Opening begin_opening(const std::vector<RootPath>& roots, const MountTable& mounts) const;
  void wait_for_opening(const Opening& opening, Duration wait = std::chrono::seconds(2)) const;
  // Has `listener` told, on the volume's thread, of each root that an opening sets once its wait
  // is over, as when the root's drive answers again: nobody else looks at the root then.
  void on_opened_late(std::function<void()> listener) const;

  // A copy for work that belongs to the library whose roots the table holds now: once another
  // library's replace them, it finds none and sets none, for the numbers are that library's.
  LibraryRoots bound_to_current() const;

  // `root_unavailable` for a root that is unknown, could not be opened or is not open yet. A root
  // whose folder was let go is opened again by its path, through its drive and within a limit, as
  // long as the folder found there is the one that was let go: `root_not_answering` once the limit
  // has passed, and the folder is kept all the same should it open later. It may wait that long,
  // so it is asked with nothing held that other work needs.
  SourceResult<RootHandle> get(std::int64_t root_id) const;
  // What an opening again that `get_or_open` began came to, told once to each of its askers.
  using Reopened = std::function<void(const SourceResult<RootHandle>&)>;
  // `get`, but it never waits: a folder that was let go begins to open again on its drive, once
  // however often it is asked for, and is `root_not_answering` until it is open. `reopened`, when
  // given, is then told once what the opening came to: the folder, `root_not_answering` once its
  // limit has passed (it is still kept should it open later), or why it could not be opened. It is
  // told on the opening's own thread, or on this one where the opening was given up on already.
  SourceResult<RootHandle> get_or_open(std::int64_t root_id, Reopened reopened = {}) const;
  // Has `listener` told, on the opening's thread, of each let-go folder that `get_or_open` opened
  // again: whoever was answered that it does not answer may ask again.
  void on_opened_again(std::function<void()> listener) const;
  // Whether the table gives `handle` for the root now. Nothing is opened: a folder that was let go,
  // or set anew since `handle` was given out, is not it.
  bool holds(std::int64_t root_id, const RootHandle& handle) const;
  // Whether `get` may give the root without anything being looked at: it is open, or was let go
  // and its drive is still the one that it was let go on, as `table` tells.
  bool is_available(std::int64_t root_id, const MountTable& table = read_mount_table()) const;
  // Whether the root is not open yet because its volume has still to answer the opening, which
  // goes on by itself: it is then neither open nor known to be out of reach.
  bool is_opening(std::int64_t root_id) const;
  // Sets one root, whatever an opening or a look that is still under way finds.
  void install_root_id(std::int64_t root_id, SourceResult<Dir> opened) const;
  void remove_root_id(std::int64_t root_id) const;

  // Closes the folders of the roots that nobody holds and nobody has asked for within `idle`, so
  // that their drives can be unmounted, and answers the drives that it let go of. Only `drive`'s,
  // when one is given, as when it is about to be unmounted. A folder on a drive that does not
  // answer within `limit` is kept.
  std::set<DriveRef> let_go_idle(Duration idle, const DriveRef& drive = nullptr,
                                 Duration limit = std::chrono::seconds(1)) const;

  // The folders that an opening, or the opening again of a let-go folder, knew again by a photo
  // of theirs, each with what it was found to be, for the caller to record. Each is given once,
  // and only while the table holds the roots that it was found for.
  std::vector<IdentityRead> take_identities_read() const;

  // Begins a look at a root's folder, whose result `install_looked` sets once the look ends.
  RootLook begin_look(std::int64_t root_id) const;
  // Sets what `look` found, unless the table was replaced since, or the root was set or removed by
  // a look begun after it or by any of the calls above: a look that ends late never puts an older
  // folder over a newer state. Answers whether it was set.
  bool install_looked(const RootLook& look, SourceResult<Dir> opened) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::optional<std::uint64_t> generation_;  // Of the table that a bound copy serves.
};

}  // namespace vorlen::files
