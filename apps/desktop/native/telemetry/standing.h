#pragma once

#include "native/bridge/app.h"
#include "native/telemetry/job_transition.h"
#include "native/telemetry/privacy/identity.h"
#include "native/telemetry/privacy/scanner.h"
#include "native/telemetry/vocabulary/events.h"

namespace vorlen::telemetry {

// The switches as they act in this run.
struct Consent {
  bool analytics = false;
  bool error_reports = false;
  bool timings = false;
};
JSON_RECORD(Consent, analytics, error_reports, timings);

struct Backlog {
  std::int64_t previews = 0;
  std::int64_t unindexed = 0;
};

// What reporting needs to know of the areas above it.
struct Host {
  std::function<std::uint64_t()> catalog_revision;
  // Nothing while the library is busy or closed. Never waits for it.
  std::function<std::optional<Backlog>()> backlog;
  std::function<std::optional<std::uint64_t>()> preview_cache_bytes;
  // Runs SQL on the open library, if there is one, and ignores how that goes.
  std::function<void(std::string_view sql)> change_catalog;
  // Jobs on the sample pack's photos are not reported.
  std::function<bool(sqlite::Connection&, const jobs::DurableJob&)> is_users_job;
  KnownMessage known_message;
  // The codes with which a library can fail to open.
  std::vector<std::string_view> open_failures;
  std::string interface_symbols;
};

// At most `limit` admissions in each minute, which begins with the first after the last one.
class Budget {
 public:
  Budget(const Clock& clock, int limit) : clock_(clock), limit_(limit), window_({clock.now()}) {}

  bool admit();
  // The same, but false at once while another thread is asking.
  bool try_admit();
  void reset() { window_.exchange({clock_.now()}); }

 private:
  struct Window {
    Instant start;
    int admitted = 0;
  };

  bool admit(Window& window);

  const Clock& clock_;
  int limit_;
  Guarded<Window> window_;
};

// What every part of the reporting consults: who is reporting, and what may be said.
struct Standing {
  Standing(App& app, Host host);

  // Whether the build has a key and a host for analytics.
  bool has_analytics() const;
  bool analytics_enabled() const { return consent.copy().analytics && has_analytics(); }
  // Nothing without a settings folder.
  std::optional<Epoch> epoch() const {
    return identity ? std::optional(identity->epoch()) : std::nullopt;
  }
  // Nothing, rather than wait for the identity.
  std::optional<Epoch> try_epoch() const { return identity ? identity->try_epoch() : std::nullopt; }
  bool is_current(const std::string& epoch_id) const {
    return identity && identity->epoch().id == epoch_id;
  }

  App& app;
  const Host host;
  const privacy::BuildChannel channel;
  const payload_privacy::Scanner scanner;
  const std::unique_ptr<Identity> identity;
  Guarded<Consent> consent;
};

// "vorlen@" and the version.
std::string release_name();
// The operating system's name and version, each null unless it is short and plain.
json::Object os_details();

}  // namespace vorlen::telemetry
