#pragma once

#include <string>

namespace vorlen::testing {

// Whether this test runs in a session bus of its own with an unlocked keyring.
bool in_keyring_session();
// Runs `test` (a gtest filter) again in such a session, so that the user's keyring is never
// touched, and expects it to pass. Skips where the session cannot be had.
void run_in_keyring_session(const std::string& test);

}  // namespace vorlen::testing
