#include "catalog/store/catalog_connection.h"

#include <sqlite3.h>

#include "catalog/store/connection_setup.h"
#include "catalog/store/grouping_revision.h"

namespace vorlen::catalog {

CatalogConnection& CatalogConnection::operator=(CatalogConnection&& other) noexcept {
  before_closing();
  is_primary_ = other.is_primary_;
  Connection::operator=(std::move(static_cast<Connection&>(other)));
  share = std::move(other.share);
  return *this;
}

CatalogConnection::~CatalogConnection() {
  before_closing();
}

SqlResult<CatalogConnection> CatalogConnection::open_reader() const {
  return open_reader_beside(beside());
}

SqlResult<CatalogConnection> CatalogConnection::open_worker() const {
  return open_worker_beside(beside());
}

CatalogConnection::Beside CatalogConnection::beside() const {
  return {share, sqlite3_db_readonly(handle(), "main") != 0};
}

SqlResult<CatalogConnection> CatalogConnection::open_reader_beside(const Beside& beside) {
  CatalogConnection reader = TRY(open_another(beside.lease, sqlite::Access::read_only));
  install_busy_handler(reader);
  TRY(register_casefold(reader));
  return reader;
}

SqlResult<CatalogConnection> CatalogConnection::open_worker_beside(const Beside& beside) {
  if (beside.read_only) {
    return fail(sqlite::Error{SQLITE_READONLY, "a reader cannot open a connection that writes"});
  }
  CatalogConnection worker = TRY(open_another(beside.lease, sqlite::Access::read_write));
  TRY(prepare_for_writing(worker));
  TRY(install_grouping_revision(worker));
  beside.lease->commits().watch(worker);
  return worker;
}

SqlResult<CatalogConnection> CatalogConnection::open_another(const CatalogLease::Share& lease,
                                                             sqlite::Access access) {
  // SQLite opens by path, and whatever is there now need not be the library that we hold.
  if (!lease->is_in_place()) {
    return fail(sqlite::Error{SQLITE_CANTOPEN, "the library's folder was moved or replaced"});
  }
  return CatalogConnection(TRY(open(lease->catalog_path(), access)), lease, false);
}

void CatalogConnection::before_closing() const {
  if (!share) return;  // Moved from.
  if (is_primary_) share->closing().cancel();
  // A connection that writes checkpoints the log as it closes, and if it is the last one open on
  // the catalog file, SQLite then deletes the log and its index by their names. When the library's
  // folder no longer leads to the files that it opened (their drive went and came back at the same
  // place, or a copy of the library is there now), those names are the other catalog's, opened
  // again since: its connections would go on writing to a log that nobody else can open, and every
  // new reader would fail on the one that took its place.
  if (sqlite3_db_readonly(handle(), "main") == 0 && !share->is_in_place()) {
    sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
}

}  // namespace vorlen::catalog
