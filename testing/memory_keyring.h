#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "native/platform/keyring.h"

namespace vorlen::testing {

// A keyring in memory, for one service, whose writes and removals can be made to fail. It may be
// used from several threads at once, as the real one is.
class MemoryKeyring final : public platform::Keyring {
 public:
  platform::KeyringResult<std::optional<Secret>> read(std::string_view,
                                                      std::string_view name) override {
    if (reads_fail) return fail(platform::KeyringError::locked);
    // As the real one, it leaves no copy of the secret in freed memory.
    std::optional<std::string> text = get(name);
    if (!text) return std::nullopt;
    Secret secret{ByteView(*text)};
    wipe(*text);
    return secret;
  }
  platform::KeyringResult<void> write(std::string_view, std::string_view name,
                                      const Secret& secret) override {
    if (writes_fail) return fail(platform::KeyringError::locked);
    put(name, secret.text());
    return {};
  }
  platform::KeyringResult<void> remove(std::string_view, std::string_view name) override {
    if (removals_fail) return fail(platform::KeyringError::storage);
    items_.lock()->erase(std::string(name));
    return {};
  }

  // What a test looks at or puts there behind the program's back.
  std::optional<std::string> get(std::string_view name) const {
    const auto items = items_.lock();
    const auto found = items->find(std::string(name));
    if (found == items->end()) return std::nullopt;
    return found->second;
  }
  void put(std::string_view name, std::string_view text) {
    (*items_.lock())[std::string(name)] = std::string(text);
  }
  void clear() { items_.lock()->clear(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    const auto items = items_.lock();
    for (const auto& [name, text] : *items) out.push_back(name);
    return out;
  }

  std::atomic<bool> reads_fail = false;  // As a keyring that waits to be unlocked and is not.
  std::atomic<bool> writes_fail = false;
  std::atomic<bool> removals_fail = false;

 private:
  Guarded<std::map<std::string, std::string>> items_;
};

}  // namespace vorlen::testing
