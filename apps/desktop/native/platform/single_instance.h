#pragma once

#include <functional>
#include <optional>
#include <string>

#include "files/descriptor.h"

// How a second launch reaches the running application: over a socket that only this user can use.
namespace vorlen::callback_proxy {

// Launches take turns while they hold this, so that each finds the other listening or becomes the
// one that listens. It waits for its turn; the lock ends with the descriptor.
IoResult<files::Descriptor> lock_startup(const Path& runtime_folder, std::string_view identifier);

Path socket(const Path& runtime_folder, std::string_view identifier);

// Tells the running instance of this launch, and of its link if it has one. Answers false when
// none is running.
IoResult<bool> send(const Path& socket, const std::optional<std::string>& url);

// Becomes the running instance. `launched` is called on a thread of its own until the process ends.
IoResult<void> listen(const Path& socket,
                      std::function<void(std::optional<std::string> url)> launched);

}  // namespace vorlen::callback_proxy
