#pragma once

#include "files/descriptor.h"
#include "native/account/callback/callback_service.h"

namespace vorlen::auth_callback {

// The pending sign-in in `pending-sign-ins.json`, readable by its owner alone since it holds the
// PKCE verifier. Anything unexpected in it is damage, and damage is moved aside, never read again.
class FileStore final : public PendingStore {
 public:
  explicit FileStore(Path folder, const Clock& clock) : folder_(std::move(folder)), clock_(clock) {}

  Result<std::vector<PendingSignIn>, StorageError> load() override;
  Result<void, StorageError> save(const std::vector<PendingSignIn>& entries) override;
  Result<void, StorageError> quarantine() override;

 private:
  Path folder_;
  const Clock& clock_;
};

}  // namespace vorlen::auth_callback
