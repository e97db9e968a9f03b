// The whole application without its window, spoken to in lines of JSON.

#include <algorithm>
#include <iostream>
#include <thread>

#include "base/log.h"
#include "files/dir.h"
#include "native/bridge/held_events.h"
#include "native/net/http.h"
#include "native/platform/keyring.h"
#include "native/platform/process.h"
#include "native/platform/trash.h"
#include "native/shell/areas.h"
#include "testing/driver/held_reads.h"
#include "testing/driver/scripted_keyring.h"
#include "testing/driver/session.h"

namespace vorlen::driver {
namespace {

Result<bridge::BuildSettings, json::Error> load_settings(
    const std::vector<std::string>& arguments) {
  auto option = std::ranges::find(arguments, "--settings");
  if (option == arguments.end()) return bridge::BuildSettings::load();
  const json::Error unusable{"--settings needs a file that holds a JSON object"};
  if (++option == arguments.end()) return fail(unusable);
  const json::Value overrides = TRY(json::parse(TRY(files::read_text(*option).or_error(unusable))));
  if (overrides.as_object() == nullptr) return fail(unusable);
  return bridge::BuildSettings::load(*overrides.as_object());
}

// "--loopback PORT AUTHORITY" sends every request to a test's server.
void route_requests(const std::vector<std::string>& arguments) {
  const auto option = std::ranges::find(arguments, "--loopback");
  if (arguments.end() - option > 2) net::route_to_loopback(std::stoi(option[1]), option[2]);
}

// "--keyring native" keeps secrets in the desktop's keyring, so that they outlive the process;
// "--keyring held" holds the scripted one from the start, as a keyring service that does not
// answer.
bool keyring_is(const std::vector<std::string>& arguments, std::string_view kind) {
  const auto option = std::ranges::find(arguments, "--keyring");
  return arguments.end() - option > 1 && option[1] == kind;
}

int run(const std::vector<std::string>& arguments) {
  platform::prepare_process();
  shell::run_auxiliary_mode(arguments);
  route_requests(arguments);
  auto settings = load_settings(arguments);
  if (!settings) {
    log_line("{}", settings.error().message);
    return 2;
  }

  HeldReads held_reads;  // Before any catalog is opened, so that every connection goes through it.
  const auto scripted = std::make_shared<ScriptedPlatform>();
  const auto volumes = std::make_shared<ScriptedVolumes>();
  files::set_mount_source([volumes] { return volumes->mount_table(); });
  const auto keyring = std::make_shared<ScriptedKeyring>();
  if (keyring_is(arguments, "held")) keyring->hold(ScriptedKeyring::Hold::every_call);
  const platform::Platform platform{
      .window = scripted,
      .dialogs = scripted,
      .desktop = scripted,
      .trash = platform::native_trash(),
      .volumes = volumes,
      .keyring = keyring_is(arguments, "native") ? platform::native_keyring() : keyring,
      .network = scripted};
  shell::Application application(std::move(*settings), platform, arguments);
  application.start();
  // The scripted page is there from the start and listens for everything, until it reloads.
  for (const bridge::Listener listener : {bridge::Listener::links, bridge::Listener::cards,
                                          bridge::Listener::drops, bridge::Listener::quit}) {
    application.app().state<bridge::HeldEvents>().listen(listener);
  }

  Session session(application, *scripted, *volumes, *keyring, held_reads);
  // As the window's event loop would: once the answers are out, the program in place starts.
  scripted->on_restart([&] {
    std::thread([&] {
      session.drain();
      application.finish(platform::Exit::restart);
    }).detach();
  });
  for (std::string line; std::getline(std::cin, line);) session.handle(line);
  if (!session.quits_undrained()) session.drain();
  application.finish(platform::Exit::quit);
}

}  // namespace
}  // namespace vorlen::driver

int main(int argc, char** argv) {
  return vorlen::driver::run({argv + 1, argv + argc});
}
