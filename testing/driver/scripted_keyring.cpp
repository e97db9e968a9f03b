/*
 * Keeps secrets in a map in memory and makes callers wait or fail on request. Reads, writes and
 * removals first pass wait_while_held, which works on one lock, and only then take the other lock,
 * on the contents. So a held call does not keep fail_with or items from running, and a failure
 * that is set while a call is held applies to that call once it goes on.
 */
#include "testing/driver/scripted_keyring.h"

namespace vorlen::driver {
namespace {

std::string key(std::string_view service, std::string_view name) {
  return std::string(service) + '/' + std::string(name);
}

}  // namespace

void ScriptedKeyring::fail_with(std::optional<platform::KeyringError> error) {
  contents_.lock()->failure = error;
}

void ScriptedKeyring::hold(Hold held) {
  const auto hold = hold_.lock();
  hold->held = held;
  // Only a call that starts to wait from here on counts for wait_for_caller. One that was already
  // waiting, and stays held, does not set this again.
  hold->has_caller = false;
  let_go_.notify_all();
}

void ScriptedKeyring::pass_waiting() {
  const auto hold = hold_.lock();
  ++hold->passes;
  hold->has_caller = false;
  let_go_.notify_all();
}

bool ScriptedKeyring::wait_for_caller(std::chrono::seconds limit) {
  auto hold = hold_.lock();
  return hold.wait_for(let_go_, limit, [&] { return hold->has_caller; });
}

void ScriptedKeyring::wait_while_held(bool writes) {
  auto hold = hold_.lock();
  const auto waits = [&] {
    return hold->held == Hold::every_call || (writes && hold->held == Hold::writes);
  };
  if (!waits()) return;
  hold->has_caller = true;
  // Taken before the wait, so that a pass frees only those already here: a call that saw 0 goes on
  // once pass_waiting makes it 1, while one that comes later starts from 1 and stays.
  const std::uint64_t passes = hold->passes;
  // Wakes wait_for_caller, which shares this condition variable with the held calls.
  let_go_.notify_all();
  hold.wait(let_go_, [&] { return !waits() || hold->passes != passes; });
}

std::vector<std::string> ScriptedKeyring::items() const {
  std::vector<std::string> names;
  const auto contents = contents_.lock();
  for (const auto& [name, secret] : contents->items) names.push_back(name);
  return names;
}

platform::KeyringResult<std::optional<Secret>> ScriptedKeyring::read(std::string_view service,
                                                                     std::string_view name) {
  wait_while_held(false);
  const auto contents = contents_.lock();
  if (contents->failure) return fail(*contents->failure);
  const auto found = contents->items.find(key(service, name));
  if (found == contents->items.end()) return std::nullopt;
  return found->second.copy();
}

platform::KeyringResult<void> ScriptedKeyring::write(std::string_view service,
                                                     std::string_view name, const Secret& secret) {
  wait_while_held(true);
  auto contents = contents_.lock();
  if (contents->failure) return fail(*contents->failure);
  contents->items.insert_or_assign(key(service, name), secret.copy());
  return {};
}

platform::KeyringResult<void> ScriptedKeyring::remove(std::string_view service,
                                                      std::string_view name) {
  wait_while_held(true);
  auto contents = contents_.lock();
  if (contents->failure) return fail(*contents->failure);
  // Removing an item that is not there succeeds too.
  contents->items.erase(key(service, name));
  return {};
}

}  // namespace vorlen::driver
