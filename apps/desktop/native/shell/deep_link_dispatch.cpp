/*
 * Sends each incoming link one of two ways, chosen in receive_deep_link by build flavour and
 * route. Sign-in links go to CallbackInbox, which stores them until drain names a receiver. The
 * others go to DeepLinkDispatcher, whose outcomes wait in HeldEvents until the page calls
 * deep_link_ready.
 */
#include "native/shell/deep_link_dispatch.h"

#include <algorithm>
#include <stdexcept>

#include "base/log.h"
#include "base/scope_exit.h"
#include "base/secret.h"
#include "base/text.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::deep_link_dispatch {
namespace {

using bridge::Flavour;
using deep_link::DeepLinkRoute;
using deep_link::registered_schemes;

constexpr telemetry::surfaces::ServiceScope service(telemetry::ServiceKind::deep_link_dispatch);
constexpr std::size_t max_waiting_callbacks = 4;

// A foreign build sends nothing to sign-in, and a phone-sync link never goes there. A release
// build sends all the rest, even gallery links and ones that do not parse; the remaining flavours
// send call-backs and unparsable links.
bool is_for_sign_in(Flavour flavour, std::string_view url) {
  const auto link = deep_link::parse(url);
  if (flavour == Flavour::foreign || (link && link->route == DeepLinkRoute::phone_sync_connect))
    return false;
  return flavour == Flavour::release || !link || link->route == DeepLinkRoute::auth_callback;
}

bool can_connect_phone(const bridge::BuildSettings& settings) {
  return settings.flavour() == Flavour::release && !settings.cloud_host.empty() &&
         !settings.sign_in_host.empty() && !settings.sign_in_client_id.empty();
}

void wipe_all(std::vector<std::string>& urls) {
  for (std::string& url : urls) wipe(url);
}

void deep_link_ready(bridge::HeldEvents& held) {
  held.listen(bridge::Listener::links);
}

}  // namespace

void CallbackInbox::accept(const std::string& url) {
  Receiver receiver;
  // The receiver is copied under the lock but called after its release, so it may use the inbox
  // itself. It stays empty for an over-long link, or when four already wait before the drain, and
  // the link is then dropped. Only the resulting word is logged, not the URL, which may carry a
  // code.
  if (url.size() <= deep_link::max_url_bytes) {
    const auto state = state_.lock();
    if (!state->drained && state->pending.size() < max_waiting_callbacks)
      return state->pending.push_back(url);
    receiver = state->receiver;
  }
  log_bare(receiver ? receiver(url) : "dropped");
}

// A call-back may carry an authorization code, so what waited is wiped once it is handed on.
void CallbackInbox::drain(const Receiver& receiver) {
  // Swapping the whole state in one step means that no call-back can join the old list once it has
  // been taken.
  State before = state_.exchange({.drained = true, .receiver = receiver});
  const ScopeExit forget([&] { wipe_all(before.pending); });
  if (!receiver) return;
  // The state now counts as drained, so accept calls the receiver instead of storing the link
  // again.
  for (const std::string& url : before.pending) accept(url);
}

CallbackInbox::~CallbackInbox() {
  wipe_all(state_.lock()->pending);
}

Result<DeepLinkOutcome, deep_link::DeepLinkError> DeepLinkDispatcher::accept(std::string_view url) {
  const deep_link::DeepLink link = TRY(deep_link::parse(url));
  if (std::ranges::find(registered_schemes, link.scheme) == registered_schemes.end()) {
    return fail(deep_link::DeepLinkError::unknown_scheme);
  }
  const bool ready =
      link.route == DeepLinkRoute::phone_sync_connect && can_connect_phone(app_.settings());
  // The page learns the route and status only; the id and parameters stay behind. Gallery and
  // image links are always not_supported.
  const DeepLinkOutcome outcome{link.route,
                                ready ? DeepLinkStatus::ready : DeepLinkStatus::not_supported};

  // Held until the interface listens; the oldest gives way to the newest.
  if (!app_.state<bridge::HeldEvents>().send(bridge::Listener::links, outcome)) {
    service.failed(Failure::expected(ErrorCode::unavailable));
  }
  return outcome;
}

void start(App& app) {
  service.started();
  log_bare(fmt::format(R"(vorlen-core 0.0.0 ({}, deep-link schemes registered: ["{}"]))",
                       app.settings().identifier, text::join(registered_schemes, R"(", ")")));
  if (const auto checked = deep_link::check_registered_schemes(); !checked) {
    throw std::logic_error(fmt::format("a registered scheme fails its own grammar: {}",
                                       deep_link::message_of(checked.error())));
  }
  // With a cloud service, the account's set-up hands them to the sign-in.
  if (app.settings().flavour() != Flavour::foreign && app.settings().cloud_host.empty())
    app.state<CallbackInbox>().drain(nullptr);
}

void receive_deep_link(App& app, const std::string& url) {
  if (is_for_sign_in(app.settings().flavour(), url)) return app.state<CallbackInbox>().accept(url);
  const auto accepted = app.state<DeepLinkDispatcher>().accept(url);
  if (!accepted) log_line("deep link refused: {}", message_of(accepted.error()));
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, deep_link_ready);
  table.document("deep_link_ready",
                 "The interface listens: the outcomes of links that waited for it are sent to it, "
                 "in order. Called again after every reload.");
  table.add_event<DeepLinkOutcome>();
}

}  // namespace vorlen::deep_link_dispatch
