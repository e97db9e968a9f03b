#pragma once

#include <variant>

#include "native/library/boundary_error.h"
#include "native/library/catalog_state.h"

namespace vorlen::library {

// No library is open. Each area's error type has its own words for that.
struct NoCatalog {
  operator BoundaryError() const { return ImportErrorCode::no_catalog_open; }
};

// The open catalog's writer, under the catalog lock for as long as this lives. A call that the open
// catalog does not serve gets none.
//
//   const auto writer = TRY(Writer::lock(catalog));
class Writer {
 public:
  static Result<Writer, NoCatalog> lock(CatalogState& catalog) {
    auto slot = catalog.lock();
    if (!*slot || !catalog.serves_call()) return fail(NoCatalog{});
    return Writer(std::move(slot), catalog.opening_under_lock());
  }

  catalog::CatalogConnection& operator*() const { return **slot_; }
  catalog::CatalogConnection* operator->() const { return &**slot_; }
  // Which opening of a library this is the writer of (`CatalogState::opening`).
  std::uint64_t opening() const { return opening_; }

 private:
  using Slot = Locked<std::optional<catalog::CatalogConnection>>;
  Writer(Slot slot, std::uint64_t opening) : slot_(std::move(slot)), opening_(opening) {}

  Slot slot_;
  std::uint64_t opening_;
};

// How long a reader waits in the rare moments when even reading is locked out.
constexpr std::chrono::milliseconds reader_patience(250);

// A connection for a read that takes too long to keep the catalog locked.
template <class Error>
Result<catalog::CatalogConnection, Error> own_reader(CatalogState& catalog) {
  std::optional<catalog::CatalogConnection> reader = TRY(catalog.open_reader());
  if (!reader) return fail(NoCatalog{});
  reader->set_busy_timeout(reader_patience);
  return std::move(*reader);
}

// A connection to read on: one of its own beside the writer, so that the catalog stays free, or,
// when none can be opened, the writer itself under the catalog lock, which holds up everyone else
// but still gives the answer.
//
//   library::Reading connection = TRY(library::Reading::open<BoundaryError>(catalog));
//   catalog::CatalogConnection& db = *connection;
class Reading {
 public:
  template <class Error>
  static Result<Reading, Error> open(CatalogState& catalog) {
    if (auto reader = catalog.open_reader()) {
      if (!*reader) return fail(NoCatalog{});
      (*reader)->set_busy_timeout(reader_patience);
      return Reading(std::move(**reader));
    }
    return Reading(TRY(Writer::lock(catalog)));
  }

  catalog::CatalogConnection& operator*() {
    if (auto* own = std::get_if<catalog::CatalogConnection>(&connection_)) return *own;
    return *std::get<Writer>(connection_);
  }

  // Whether this is the writer, under the catalog lock.
  bool is_writer() const { return std::holds_alternative<Writer>(connection_); }
  // The opening that the writer is of; nothing for a connection of its own.
  std::optional<std::uint64_t> writer_opening() const {
    if (const auto* writer = std::get_if<Writer>(&connection_)) return writer->opening();
    return std::nullopt;
  }

 private:
  explicit Reading(catalog::CatalogConnection own) : connection_(std::move(own)) {}
  explicit Reading(Writer writer) : connection_(std::move(writer)) {}

  std::variant<catalog::CatalogConnection, Writer> connection_;
};

}  // namespace vorlen::library
