/*
 * Lets publishers overlap freely but gives a pause the gate to itself. Both sides wait on one
 * shared Gate, and both destructors wake the waiters so that they check their conditions again.
 */
#include "preview/gates/publish_gate.h"

#include "preview/gates/monitor.h"

namespace vorlen::preview::publish_gate {
namespace {

struct Gate {
  std::size_t publishers = 0;
  std::size_t waiting_to_pause = 0;
  bool paused = false;
};

Monitor<Gate>& monitor() {
  return Monitor<Gate>::instance();
}

}  // namespace

Publishing::Publishing() {
  auto gate = monitor().state.lock();
  // A pause that is merely waiting already holds new publishers back. Otherwise overlapping ones
  // could keep the count above 0 forever.
  gate.wait(monitor().changed, [&] { return !gate->paused && gate->waiting_to_pause == 0; });
  ++gate->publishers;
}

Publishing::~Publishing() {
  monitor().update([](Gate& gate) { --gate.publishers; });
}

Paused::Paused() {
  auto gate = monitor().state.lock();
  ++gate->waiting_to_pause;
  gate.wait(monitor().changed, [&] { return !gate->paused && gate->publishers == 0; });
  // Both changes are made under the same lock, so no publisher can slip in between the end of the
  // waiting and the start of the pause.
  --gate->waiting_to_pause;
  gate->paused = true;
}

Paused::~Paused() {
  monitor().update([](Gate& gate) { gate.paused = false; });
}

}  // namespace vorlen::preview::publish_gate
