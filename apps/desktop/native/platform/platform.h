#pragma once

#include <memory>

namespace vorlen::catalog {
class TrashMover;
}

namespace vorlen::platform {

class Desktop;
class Dialogs;
class Keyring;
class Network;
class Volumes;
class Window;

// All that the application needs of the desktop it runs on.
struct Platform {
  std::shared_ptr<Window> window;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<catalog::TrashMover> trash;
  std::shared_ptr<Volumes> volumes;
  std::shared_ptr<Keyring> keyring;
  std::shared_ptr<Network> network;  // None where the system cannot tell.
};

}  // namespace vorlen::platform
