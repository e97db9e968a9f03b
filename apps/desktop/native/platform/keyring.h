#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/named_enum.h"
#include "base/result.h"
#include "base/secret.h"

namespace vorlen::platform {

// `unavailable`: there is no store of secrets; `locked`: the user must unlock it first;
// `access_denied`: the user refused or dismissed a prompt; `storage`: anything else went wrong.
NAMED_ENUM(KeyringError, unavailable, locked, access_denied, storage);

template <class T>
using KeyringResult = Result<T, KeyringError>;

// The user's store of secrets. An item is known by its service, the program or part of it that
// owns it, and its name within that service. The calls block and may be made from any thread. They
// never unlock a locked store: that is the user's to do.
class Keyring {
 public:
  virtual ~Keyring() = default;

  // Nothing when there is no such item.
  virtual KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                    std::string_view name) = 0;
  // Creates the item or replaces what it holds.
  virtual KeyringResult<void> write(std::string_view service, std::string_view name,
                                    const Secret& secret) = 0;
  // Removing an item that does not exist succeeds.
  virtual KeyringResult<void> remove(std::string_view service, std::string_view name) = 0;
};

// The desktop's keyring, over its D-Bus service, which may be absent or start later.
std::shared_ptr<Keyring> native_keyring();

}  // namespace vorlen::platform
