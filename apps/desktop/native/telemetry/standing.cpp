/*
 * Holds what the reporting consults before it speaks: the build's channel, the identity, the
 * analytics settings and a budget of admissions per minute. Standing works out its constant parts
 * once, at construction, and Budget keeps its window behind a lock so that threads can share it.
 */
#include "native/telemetry/standing.h"

#include <algorithm>

#include "base/semver.h"
#include "base/text.h"
#include "native/platform/system.h"

namespace vorlen::telemetry {
namespace {

using privacy::BuildChannel;

// The version has to parse, as the result is dereferenced. In a release flavour "2.1.0" gives
// release and "2.1.0-rc.1" gives beta.
BuildChannel channel_of(const bridge::BuildSettings& settings) {
  if (settings.flavour() != bridge::Flavour::release) return BuildChannel::dev;
  return Version::parse(bridge::app_version)->pre_release.empty() ? BuildChannel::release
                                                                  : BuildChannel::beta;
}

json::Value safe_os(const std::string& text) {
  const auto is_plain = [](char c) {
    return text::is_alnum(c) || std::string_view(" ._()-").contains(c);
  };
  return !text.empty() && text.size() <= 80 && std::ranges::all_of(text, is_plain)
             ? json::Value(text)
             : nullptr;
}

}  // namespace

bool Budget::admit() {
  return admit(*window_.lock());
}

bool Budget::try_admit() {
  const auto window = window_.try_lock();
  return window && admit(**window);
}

// Runs with the window's lock held. With a limit of 2, calls at 0 s and 10 s pass, one at 20 s is
// refused, and one at 60 s opens a new window.
bool Budget::admit(Window& window) {
  if (clock_.now() - window.start >= std::chrono::minutes(1)) window = {clock_.now()};
  if (window.admitted == limit_) return false;
  ++window.admitted;
  return true;
}

// Members are set in the order of their declaration, so channel is ready for the identity. The
// scanner reads this->host because the parameter has been moved from.
Standing::Standing(App& app, Host host)
    : app(app),
      host(std::move(host)),
      channel(channel_of(app.settings())),
      scanner(payload_privacy::Scanner::startup(
          payload_privacy::Symbols(this->host.interface_symbols))),
      identity(app.data_folder() ? std::make_unique<Identity>(*app.data_folder(), channel)
                                 : nullptr) {}

bool Standing::has_analytics() const {
  return !text::trim(app.settings().analytics_key).empty() &&
         !text::trim(app.settings().analytics_host).empty();
}

std::string release_name() {
  return "vorlen@" + std::string(bridge::app_version);
}

json::Object os_details() {
  return {{"name", safe_os(platform::system_facts().name)},
          {"version", safe_os(platform::system_facts().version)}};
}

}  // namespace vorlen::telemetry
