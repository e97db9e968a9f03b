#pragma once

#include <list>

#include "base/scope_exit.h"
#include "base/sqlite/connection.h"

namespace vorlen::library {

// The search was overtaken by a newer one, or its library was closed.
struct StaleSearch {};

// The searches that are running. The interface numbers its queries; all searches for one query
// share that generation, and a newer one interrupts them.
class SearchReaders {
 public:
  // Makes `generation` the current one, unless it is older than that.
  Result<void, StaleSearch> begin(std::uint32_t generation);

  // Runs `search(reader)`, whose error type must be constructible from `StaleSearch`.
  template <class Search>
  auto run(std::uint32_t generation, sqlite::Connection& reader, Search search)
      -> decltype(search(reader)) {
    const Ticket ticket = TRY(enter(generation, reader));
    const ScopeExit leave([&] { active_.lock()->entries.erase(ticket); });
    auto result = search(reader);
    if (was_interrupted(ticket)) return fail(StaleSearch{});
    return result;
  }

  // Runs `read(reader)` as a search that newer ones let finish, since what it reads serves them
  // too. Only `reset` interrupts it; then its statements fail.
  template <class Read>
  void run_beside(sqlite::Connection& reader, Read read) {
    const Ticket ticket = [&] {
      const auto active = active_.lock();
      return active->entries.insert(active->entries.end(),
                                    {reader.interrupt_handle(), false, true});
    }();
    const ScopeExit leave([&] { active_.lock()->entries.erase(ticket); });
    read(reader);
  }

  // Interrupts every search, and counts generations from 0 again.
  void reset();

 private:
  struct Entry {
    sqlite::InterruptHandle reader;
    bool interrupted = false;
    bool outlasts_newer = false;
  };
  struct Active {
    std::list<Entry> entries;
    std::uint32_t generation = 0;

    Result<void, StaleSearch> admit(std::uint32_t next);
    void interrupt_all(bool also_those_that_outlast);
  };
  using Ticket = std::list<Entry>::iterator;

  Result<Ticket, StaleSearch> enter(std::uint32_t generation, const sqlite::Connection& reader);
  bool was_interrupted(Ticket ticket) const;

  Guarded<Active> active_;
};

}  // namespace vorlen::library
