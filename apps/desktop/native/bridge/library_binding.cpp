/*
 * Keeps each thread's bindings as a chain: a new one covers the outer one and its destructor
 * restores that, so bindings must end in reverse order.
 */
#include "native/bridge/library_binding.h"

namespace vorlen::bridge {
namespace {

thread_local LibraryBinding* current = nullptr;

}  // namespace

LibraryBinding::LibraryBinding(std::uint64_t opening) : opening_(opening), outer_(current) {
  current = this;
}

LibraryBinding::~LibraryBinding() {
  current = outer_;
}

bool LibraryBinding::admits(std::uint64_t opening) {
  if (current == nullptr || current->opening_ == opening) return true;
  current->refused_ = true;
  return false;
}

}  // namespace vorlen::bridge
