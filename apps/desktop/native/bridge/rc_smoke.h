#pragma once

#include "native/bridge/app.h"
#include "native/platform/dialogs.h"

// Lets the smoke test of a release candidate name folders on the command line, where a picker
// would stop it. It answers only under the test account, inside the marked test folder.
namespace vorlen::rc_smoke {

enum class Purpose { library, source };

// No path when no smoke test is running; `unavailable` when one is asked for and refused.
platform::Picked folder(const bridge::BuildSettings& settings,
                        const std::vector<std::string>& arguments, Purpose purpose);

// The smoke test's folder if there is one, and otherwise the user's choice.
platform::Picked pick_folder(const App& app, Purpose purpose,
                             const std::optional<Path>& start = {});

}  // namespace vorlen::rc_smoke
