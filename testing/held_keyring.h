#pragma once

#include <condition_variable>
#include <memory>

#include "base/guarded.h"
#include "native/platform/keyring.h"

namespace vorlen::testing {

// A keyring that keeps its readers waiting until it is let go, as one that asks the user to unlock
// it does, and counts them.
class HeldKeyring final : public platform::Keyring {
 public:
  explicit HeldKeyring(std::shared_ptr<platform::Keyring> kept) : kept_(std::move(kept)) {}

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override {
    auto held = held_.lock();
    ++held->reads;
    held.wait(let_go_, [&] { return !held->holding; });
    return kept_->read(service, name);
  }
  platform::KeyringResult<void> write(std::string_view service, std::string_view name,
                                      const Secret& secret) override {
    return kept_->write(service, name, secret);
  }
  platform::KeyringResult<void> remove(std::string_view service, std::string_view name) override {
    return kept_->remove(service, name);
  }

  void let_go() {
    held_.lock()->holding = false;
    let_go_.notify_all();
  }
  int reads() const { return held_.lock()->reads; }

 private:
  struct Held {
    bool holding = true;
    int reads = 0;
  };
  std::shared_ptr<platform::Keyring> kept_;
  Guarded<Held> held_;
  std::condition_variable let_go_;
};

}  // namespace vorlen::testing
