/*
 * Holds the one cull pass behind a lock until it is cancelled, replaced or used after its library
 * was left. Leaving the library takes only the reader away, so the session can still tell its
 * progress.
 */
#include "native/cull/pass_state.h"

namespace vorlen::cull {

PassState::PassState(library::CatalogState& catalog) : catalog_(catalog) {
  catalog.on_leaving.add([this](library::Leaving) {
    // Declared outside the `if`, so the connection closes after the pass lock is released.
    std::optional<catalog::CatalogConnection> reader;
    if (const auto held = pass_.lock(); *held)
      reader = std::exchange((*held)->reader, std::nullopt);
  });
}

BoundaryResult<catalog::PassProgress> PassState::start(const std::string& shoot_uid,
                                                       catalog::PassScope scope) {
  catalog::CatalogConnection reader = TRY(library::own_reader<BoundaryError>(catalog_));
  // Built before the lock is taken, so the former pass stays usable meanwhile and survives a
  // failure.
  catalog::PassSession session = TRY(catalog::PassSession::start_scoped(reader, shoot_uid, scope));

  // A library is marked as closing before its pass is dropped, so no late pass can keep it held.
  const auto held = pass_.lock();
  if (reader.lease()->closing().is_cancelled()) return fail(ImportErrorCode::no_catalog_open);
  *held = ActivePass{std::move(session), std::move(reader)};
  return (*held)->session.progress();
}

void PassState::cancel(std::string_view pass_uid) {
  const auto held = pass_.lock();
  if (*held && (*held)->session.progress().pass_uid == pass_uid) held->reset();
}

bool PassState::has_pass_under_way() const {
  const auto held = pass_.lock();
  // A pass without a reader has lost its library and does not count, although `running_on` still
  // reports it.
  return *held && (*held)->reader && !(*held)->session.progress().completed();
}

std::optional<catalog::PassProgress> PassState::running_on(std::string_view shoot_uid) const {
  const auto held = pass_.lock();
  if (!*held) return std::nullopt;
  const catalog::PassProgress& progress = (*held)->session.progress();
  if (progress.shoot_uid != shoot_uid || progress.completed()) return std::nullopt;
  return progress;
}

}  // namespace vorlen::cull
