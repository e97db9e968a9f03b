#pragma once

#include "native/bridge/app.h"
#include "native/platform/scheme.h"

// vrn://localhost, from which the page loads every photo.
namespace vorlen::picture_scheme {

// The catalog's state must be there already.
void add_states(App& app);
// Gives the two protocols their stores, if there is a data folder. It creates nothing.
void set_up(App& app);

// Never waits.
void handle(App& app, const platform::SchemeRequest& request, platform::SchemeResponder respond);

}  // namespace vorlen::picture_scheme
