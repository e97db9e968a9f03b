#pragma once

#include <map>
#include <string>
#include <vector>

#include "native/platform/keyring.h"

namespace vorlen::testing {

// A keyring in memory, for one service, whose writes and removals can be made to fail.
class MemoryKeyring final : public platform::Keyring {
 public:
  platform::KeyringResult<std::optional<Secret>> read(std::string_view,
                                                      std::string_view name) override {
    const auto found = items.find(std::string(name));
    if (found == items.end()) return std::nullopt;
    return Secret(ByteView(found->second));
  }
  platform::KeyringResult<void> write(std::string_view, std::string_view name,
                                      const Secret& secret) override {
    if (writes_fail) return fail(platform::KeyringError::locked);
    items[std::string(name)] = secret.text();
    return {};
  }
  platform::KeyringResult<void> remove(std::string_view, std::string_view name) override {
    if (removals_fail) return fail(platform::KeyringError::storage);
    items.erase(std::string(name));
    return {};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : items) out.push_back(name);
    return out;
  }

  std::map<std::string, std::string> items;
  bool writes_fail = false;
  bool removals_fail = false;
};

}  // namespace vorlen::testing
