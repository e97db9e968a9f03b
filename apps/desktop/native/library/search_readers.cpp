/*
 * Tracks running searches and interrupts them when a newer generation arrives or the library is
 * reset. Admitting a search and adding its entry happen under one lock, so no newer generation can
 * slip in between and miss it.
 */
#include "native/library/search_readers.h"

namespace vorlen::library {

Result<void, StaleSearch> SearchReaders::Active::admit(std::uint32_t next) {
  // With generation 5 current, 4 is refused, 5 joins the running searches, and 6 interrupts them
  // first.
  if (next < generation) return fail(StaleSearch{});
  if (next > generation) interrupt_all(false);
  generation = next;
  return {};
}

void SearchReaders::Active::interrupt_all(bool also_those_that_outlast) {
  for (Entry& entry : entries) {
    if (entry.outlasts_newer && !also_those_that_outlast) continue;
    // `run` reads this mark afterwards, so even a search that finished despite the interrupt
    // reports itself stale.
    entry.interrupted = true;
    entry.reader.interrupt();
  }
}

Result<void, StaleSearch> SearchReaders::begin(std::uint32_t generation) {
  return active_.lock()->admit(generation);
}

void SearchReaders::reset() {
  const auto active = active_.lock();
  active->interrupt_all(true);
  active->generation = 0;
}

Result<SearchReaders::Ticket, StaleSearch> SearchReaders::enter(std::uint32_t generation,
                                                                const sqlite::Connection& reader) {
  const auto active = active_.lock();
  TRY(active->admit(generation));
  return active->entries.insert(active->entries.end(), {reader.interrupt_handle()});
}

bool SearchReaders::was_interrupted(Ticket ticket) const {
  const auto active = active_.lock();
  return ticket->interrupted;
}

}  // namespace vorlen::library
