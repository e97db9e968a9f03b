#pragma once

#include <condition_variable>
#include <memory>

#include "base/guarded.h"
#include "native/platform/keyring.h"

namespace vorlen::testing {

// A keyring that keeps its readers, or its writers or removers, waiting until it is let go, as one
// that asks the user to unlock it does, and counts them.
class HeldKeyring final : public platform::Keyring {
 public:
  enum class Holds { reads, writes, removals };

  explicit HeldKeyring(std::shared_ptr<platform::Keyring> kept, Holds holds = Holds::reads)
      : kept_(std::move(kept)), holds_(holds) {}

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override {
    {
      auto held = held_.lock();
      ++held->reads;
    }
    hold(Holds::reads);
    return kept_->read(service, name);
  }
  platform::KeyringResult<void> write(std::string_view service, std::string_view name,
                                      const Secret& secret) override {
    hold(Holds::writes);
    return kept_->write(service, name, secret);
  }
  platform::KeyringResult<void> remove(std::string_view service, std::string_view name) override {
    hold(Holds::removals);
    return kept_->remove(service, name);
  }

  void let_go() {
    held_.lock()->holding = false;
    let_go_.notify_all();
  }
  // Holds the calls that come from now on.
  void hold_again() { held_.lock()->holding = true; }
  int reads() const { return held_.lock()->reads; }
  // How many calls have come to be held.
  int waiting() const { return held_.lock()->waiting; }

 private:
  struct Held {
    bool holding = true;
    int reads = 0;
    int waiting = 0;
  };

  void hold(Holds call) {
    if (call != holds_) return;
    auto held = held_.lock();
    ++held->waiting;
    held.wait(let_go_, [&] { return !held->holding; });
  }
  std::shared_ptr<platform::Keyring> kept_;
  Holds holds_;
  Guarded<Held> held_;
  std::condition_variable let_go_;
};

}  // namespace vorlen::testing
