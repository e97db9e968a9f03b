#pragma once

// Keeps the clearing of the preview and tile stores apart from whatever is being put into them.
// Whoever waits to pause goes ahead of new publishers, so an import cannot starve a clearing; for
// the same reason a thread must not take the gate twice.
namespace vorlen::preview::publish_gate {

// Held by any number of writers at once.
class [[nodiscard]] Publishing {
 public:
  Publishing();
  Publishing(const Publishing&) = delete;
  Publishing& operator=(const Publishing&) = delete;
  ~Publishing();
};

// Held alone.
class [[nodiscard]] Paused {
 public:
  Paused();
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
  ~Paused();
};

}  // namespace vorlen::preview::publish_gate
