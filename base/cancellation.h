#pragma once

#include <chrono>
#include <memory>
#include <vector>

namespace vorlen {

// A flag that long work polls. Copies share it, and once set it stays set.
class CancellationToken {
 public:
  CancellationToken();
  // Copied rather than moved, so that no token is ever left without its flag.
  CancellationToken(const CancellationToken&) = default;
  CancellationToken& operator=(const CancellationToken&) = default;

  void cancel() const;
  bool is_cancelled() const;
  // Sleeps, but wakes at once when cancelled. Answers whether it is.
  bool wait_for(std::chrono::nanoseconds limit) const;
  // Cancels `other` as well once this is cancelled, at once if it is already. This does not keep
  // `other` alive.
  void forward_to(const CancellationToken& other) const;

  // Whether both are copies of one token.
  bool operator==(const CancellationToken&) const = default;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorlen
