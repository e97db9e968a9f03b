#pragma once

#include <optional>

#include "base/failure.h"
#include "files/descriptor.h"

namespace vorlen::platform {

enum class PickError {
  unavailable,  // No picker could be shown.
  no_answer,    // It went away without one.
  not_local,    // What was chosen has no path on this computer.
};

constexpr Failure classify(PickError error) {
  if (error == PickError::not_local) return Failure::expected(ErrorCode::invalid_input);
  return Failure::defect(error == PickError::no_answer ? ErrorCode::panic : ErrorCode::internal);
}

// No path when the user cancelled.
using Picked = Result<std::optional<Path>, PickError>;

// The desktop's pickers. They wait for the user, so only asynchronous commands open them.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual Picked pick_folder(const std::optional<Path>& start) = 0;
  virtual Picked pick_file() = 0;
};

}  // namespace vorlen::platform
