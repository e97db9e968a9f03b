#pragma once

#include <string>
#include <utility>

#include "native/account/session/session.h"

namespace vorlen::session {

// A session as the current schema stores it, holding `token`, for the tests of its encoding.
inline Session slot_session(std::string token) {
  Session session;
  session.schema = 2;
  session.user_id = "user-1";
  session.access_token = std::move(token);
  session.expires_at = 1'900'000'000;
  session.auth_generation = 3;
  return session;
}

}  // namespace vorlen::session
