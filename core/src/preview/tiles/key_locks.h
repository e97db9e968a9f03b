/*
 * Keeps the set of held keys behind one monitor: taking a key inserts it, and the end of its
 * `Hold` erases it, which lets a waiting `lock` go on.
 */
#pragma once

#include <set>
#include <string>

#include "preview/gates/monitor.h"

namespace vorlen::preview {

// A lock for each key, which exists only while it is held.
class KeyLocks {
 public:
  class [[nodiscard]] Hold {
   public:
    Hold(Hold&& other) noexcept
        : locks_(std::exchange(other.locks_, nullptr)), key_(std::move(other.key_)) {}
    ~Hold() {
      // Null after a move, so that only the last owner releases the key.
      if (locks_ != nullptr) locks_->held_.update([&](Keys& keys) { keys.erase(key_); });
    }

   private:
    friend class KeyLocks;
    Hold(KeyLocks& locks, std::string key) : locks_(&locks), key_(std::move(key)) {}

    KeyLocks* locks_;
    std::string key_;
  };

  // Not recursive: a thread that already holds `key` would wait here for itself.
  Hold lock(std::string_view key) {
    auto keys = held_.state.lock();
    keys.wait(held_.changed, [&] { return !keys->contains(key); });
    return {*this, *keys->emplace(key).first};
  }

  std::optional<Hold> try_lock(std::string_view key) {
    if (!held_.state.lock()->emplace(key).second) return std::nullopt;
    return Hold(*this, std::string(key));
  }

 private:
  using Keys = std::set<std::string, std::less<>>;

  Monitor<Keys> held_;
};

}  // namespace vorlen::preview
