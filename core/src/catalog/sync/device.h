#pragma once

#include <string>
#include <string_view>

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "files/descriptor.h"

// Who signs an operation. An installation keeps its device id outside every library, so a library
// that is copied to another computer is written by a new device there.
namespace vorlen::catalog::sync {

// Whether a binding is the first of an opening of the library, or one more in the same opening, as
// each round with the phone makes. Where the catalog's drive keeps no time of birth, the first
// moves the stamp on that tells a backup restored in the catalog's place from the catalog itself,
// and a round moves it again where the catalog has signed operations since.
enum class BindingTurn { opening, again };

// Lets this connection emit operations as the installation whose id is kept in `folder`, making
// the id if there is none. Looks at the catalog's file outside its write lock, then runs its own
// transaction, and answers the id.
SyncResult<std::string> bind_installation(sqlite::Connection& db, const Path& folder,
                                          BindingTurn turn = BindingTurn::opening);

// Why decisions signed in the catalog wait to be sent, while they do: where its drive keeps no time
// of birth, this installation's record in `folder` of where the catalog was bound is what tells a
// copy of it restored later from the catalog itself, and it could not be written there. They go
// once it can, at the next binding.
struct SendsHeld {
  std::string folder;
  std::string reason;  // What the system said.
  bool operator==(const SendsHeld&) const = default;
};
// Nothing while no decision waits so.
SyncResult<std::optional<SendsHeld>> sends_held(sqlite::Connection& db);

// `unbound` unless this very connection was bound, and the catalog not rebound since.
SyncResult<std::string> bound_device(sqlite::Connection& db);
// The same, but refused during the upgrade trial and while shoots sync with two cloud libraries.
SyncResult<std::string> emit_device(sqlite::Connection& db);

// The catalog's own identity, which signs decisions about photos that sync nowhere.
struct LocalEditor {
  std::string device;
  std::int64_t ord = 0;
};

// The local editor with its next `ord`, which is thereby used up. Needs the write transaction.
SyncResult<LocalEditor> local_identity(sqlite::Connection& db);
SyncResult<bool> is_local_device(sqlite::Connection& db, std::string_view device);

// Whether incoming operations are being applied on this connection, so that edits emit nothing.
SqlResult<bool> applying(sqlite::Connection& db);

}  // namespace vorlen::catalog::sync
