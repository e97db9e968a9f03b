#pragma once

#include "base/sqlite/connection.h"
#include "catalog/store/lease.h"

namespace vorlen::catalog {
namespace detail {

// A base class rather than a member, so that the lease is let go after the connection has closed.
struct LeaseHolder {
  CatalogLease::Share share;
};

}  // namespace detail

// A connection to the catalog of a leased library, which stays leased while this lives. Code that
// only runs SQL takes the `sqlite::Connection` that it is.
class CatalogConnection : private detail::LeaseHolder, public sqlite::Connection {
 public:
  // The library's writer. `open_catalog_leased` makes it.
  CatalogConnection(sqlite::Connection db, CatalogLease::Share lease)
      : CatalogConnection(std::move(db), std::move(lease), true) {}

  CatalogConnection(CatalogConnection&&) noexcept = default;
  CatalogConnection& operator=(CatalogConnection&& other) noexcept;
  ~CatalogConnection();

  // Another connection that can only read, with `vorlen_casefold`. It never waits for the writer.
  SqlResult<CatalogConnection> open_reader() const;
  // Another connection for a background job, set up like the writer.
  SqlResult<CatalogConnection> open_worker() const;

  // What opening another connection beside this one takes from it: taken where this one is
  // guarded, it lets the opening, which reads the catalog's disk, be done with the guard let go.
  struct Beside {
    CatalogLease::Share lease;
    bool read_only = false;  // A reader's: no worker is opened beside it.
  };
  Beside beside() const;
  // The same as `open_reader` and `open_worker` of the connection that `beside` was taken from.
  static SqlResult<CatalogConnection> open_reader_beside(const Beside& beside);
  static SqlResult<CatalogConnection> open_worker_beside(const Beside& beside);

  const CatalogLease::Share& lease() const { return share; }

 private:
  CatalogConnection(sqlite::Connection db, CatalogLease::Share lease, bool is_primary)
      : LeaseHolder{std::move(lease)}, Connection(std::move(db)), is_primary_(is_primary) {}

  static SqlResult<CatalogConnection> open_another(const CatalogLease::Share& lease,
                                                   sqlite::Access access);
  void before_closing() const;

  bool is_primary_;
};

}  // namespace vorlen::catalog
