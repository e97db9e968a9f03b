#pragma once

#include "base/log.h"

namespace vorlen::handoff {

// The place that refused a request. As a default argument it is the caller's.
struct Site {
  std::string_view function;
  int line;

  static Site here(const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) {
    return {function, line};
  }
};

// Notes a refusal on standard error. `detail` names a type, never a path, a token or a message.
inline void diagnose(std::string_view detail, Site site = Site::here()) {
  log_bare(fmt::format("vorlen handoff: {}/L{}: {}", site.function, site.line, detail));
}

}  // namespace vorlen::handoff
