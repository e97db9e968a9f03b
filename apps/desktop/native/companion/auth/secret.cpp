#include "native/companion/auth/secret.h"

#include <openssl/crypto.h>

namespace vorlen::companion_auth {

void wipe(std::string& text) {
  // Clears the whole buffer, also what a shorter value left behind.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace vorlen::companion_auth
