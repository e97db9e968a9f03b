// A sample run: the user asks for the pack, and a thread of its own checks, downloads, verifies
// and imports it, telling the interface only through the status.

#include "base/log.h"
#include "base/scope_exit.h"
#include "base/thread.h"
#include "native/bridge/commands.h"
#include "native/library/catalog_state.h"
#include "native/sample/importing.h"
#include "native/sample/lifecycle.h"
#include "native/sample/preconditions.h"

namespace vorlen::sample_ipc {
namespace {

using namespace std::chrono_literals;

constexpr Duration progress_interval = 100ms;

// Sends the received count at most every 100 ms; the status always holds the latest, and the
// last byte is always sent.
pack::Progress progress_sender(App& app, std::uint64_t pinned_bytes) {
  return [&app, pinned_bytes, last = std::optional<Instant>()](std::uint64_t received) mutable {
    auto inner = app.state<SampleService>().lock();
    inner->status.downloaded_bytes = json::Decimal(received);
    const bool complete = received == pinned_bytes;
    if (complete) inner->status.phase = SamplePhase::verifying;
    const Instant now = app.clock().now();
    if (!complete && last && now - *last < progress_interval) return;
    last = now;
    send_status(app, inner->status);
  };
}

SampleResult<void> download_and_import(App& app) {
  auto& service = app.state<SampleService>();
  const auto recorded = [&](SampleFailure failure) -> SampleResult<void> {
    return ::vorlen::fail(fail(app, failure));
  };
  const auto storage_failed = [&] { return recorded(SampleFailure::storage); };

  const SampleResult<pack::PackRoot> opened = root(app);
  if (!opened) return storage_failed();
  const pack::PackRoot& pack = *opened;
  if (!pack.recover_replaced(pack::photo_count) || !pack.delete_child(".sample-staging")) {
    return storage_failed();
  }
  if (pack.removal_pending() && !cleanup_orphan(app, pack)) return storage_failed();

  if (network::connection(app) == platform::NetworkPath::offline) {
    mark(app, SamplePhase::offline);
    return {};
  }
  const SampleResult<Path> data_folder = data(app);
  const std::optional<pack::Pinned> pinned = sample_ipc::pinned(app);
  if (!data_folder || !pinned) return storage_failed();
  const std::optional<std::uint64_t> available = free_space(*data_folder);
  if (!available || *available / 3 < pinned->bytes) {
    mark(app, SamplePhase::disk);
    return {};
  }

  const pack::PackResult<bool> installed = pack.check();
  const pack::PackResult<bool> reusable = installed ? pack.reusable() : fail(installed.error());
  if (!reusable) return storage_failed();
  if (!*reusable) {
    const auto downloaded = pack.download(*pinned, *installed, service.cancel().token(),
                                          progress_sender(app, pinned->bytes));
    if (!downloaded) return recorded(failure_of(downloaded.error()));
  }
  if (const auto verified = pack.verify_photos(pack::photo_count); !verified) {
    return recorded(failure_of(verified.error()));
  }
  if (service.cancel().is_set()) {
    // Cancelled while the pack was made ready: a pack that no library uses is not kept.
    if (const auto owned = pack.has_owners(); owned && !*owned) (void)pack.remove();
    return ::vorlen::fail(error());
  }
  if (!import_pack(app, pack)) return recorded(SampleFailure::import);
  return {};
}

// The phase that a failed run ends in.
SamplePhase final_phase(App& app) {
  auto& service = app.state<SampleService>();
  if (service.lock()->status.phase == SamplePhase::existing_library) {
    return SamplePhase::existing_library;
  }
  return service.cancel().is_set() ? SamplePhase::cancelled : SamplePhase::failed;
}

void run(App& app) {
  const ScopeExit done([&] { app.state<SampleService>().lock()->running = false; });
  try {
    if (!download_and_import(app)) mark(app, final_phase(app));
  } catch (const std::exception& exception) {
    log_line("the sample run failed: {}", exception.what());
    mark(app, final_phase(app));
  } catch (...) {
    log_line("the sample run failed");
    mark(app, final_phase(app));
  }
}

SampleResult<void> require_normal_library(App& app) {
  const auto writer = app.state<library::CatalogState>().lock();
  if (!*writer) return {};  // Refused below, once it is known that nothing runs.
  if (!is_normal(**writer)) return fail(unsupported_library());
  return {};
}

SampleResult<SampleStatus> sample_start(App& app, SampleService& service) {
  if (!enabled::build(app).sample_library) return fail(error());
  TRY(require_normal_library(app));
  const std::optional<Path> catalog = current_catalog(app);
  SampleStatus started;
  {
    auto inner = service.lock();
    if (inner->running) return fail(busy());
    if (!catalog) return fail(error());
    service.cancel().clear();
    inner->running = true;
    inner->status.automatic = false;
    inner->status.supported = true;
    inner->catalog = catalog;
    inner->status.failure.reset();
    inner->status.phase = SamplePhase::downloading;
    inner->pending_failure.reset();
    started = inner->status;
  }
  IoResult<Thread> thread = Thread::spawn("sample-library", [&app] { run(app); });
  if (!thread) {
    service.lock()->running = false;
    return fail(error());
  }
  thread->detach();
  // The status as this start left it: the thread may already have moved on, as it does at once
  // when offline, and says so in an event of its own.
  return started;
}

}  // namespace

void add_run_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, sample_start);
}

}  // namespace vorlen::sample_ipc
