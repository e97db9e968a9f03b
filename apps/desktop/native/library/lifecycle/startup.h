#pragma once

#include "native/bridge/app.h"

namespace vorlen::library {

// `CatalogState`, `CatalogRevision`, `LibraryState` and `FirstScreen`.
void add_states(App& app);

// Comes after every area has subscribed. Without a cloud service there is nothing to sign in to, so
// it goes straight on to `startup`. With one, the account sets the sign-in gate and calls that.
void set_up(App& app);

// Reopens the library of the last run in the background, whose background work then waits for the
// first screen of photos. Once in a run.
void startup(App& app);

}  // namespace vorlen::library
