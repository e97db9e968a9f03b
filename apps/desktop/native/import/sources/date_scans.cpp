/*
 * Holds one entry per source token behind a lock. A read starts with begin, which gives out its
 * cancellation token, and ends with finish, which stores the scan; grouping then makes days from
 * it. Cancelling or discarding in between makes finish drop the result.
 */
#include "native/import/sources/date_scans.h"

namespace vorlen::import_ipc {
namespace {

constexpr auto stale_after = std::chrono::seconds(600);

}  // namespace

CancellationToken DateScans::begin(const std::string& token) {
  const Instant now = clock_.now();
  const auto entries = entries_.lock();
  // Age counts from begin, not finish: a scan stored at 590 seconds can go 10 seconds later.
  std::erase_if(*entries,
                [&](const auto& entry) { return now - entry.second.started >= stale_after; });
  if (const auto earlier = entries->extract(token)) earlier.mapped().cancellation.cancel();
  return entries->emplace(token, DateEntry{nullptr, {}, now}).first->second.cancellation;
}

void DateScans::finish(const std::string& token, const CancellationToken& read,
                       import::CaptureScan scan) {
  const auto entries = entries_.lock();
  const auto entry = entries->find(token);
  // After a newer begin, the entry found here belongs to the newer read; the older one is stopped
  // by its own cancelled `read`.
  if (entry == entries->end() || scan.cancelled || read.is_cancelled()) return;
  entry->second.scan = std::make_shared<const import::CaptureScan>(std::move(scan));
}

BoundaryResult<import::DayGrouping> DateScans::grouping(const std::string& token,
                                                        std::uint8_t boundary_hour) const {
  const auto entries = entries_.lock();
  const auto entry = entries->find(token);
  // An unknown token and an unfinished read give the same error.
  if (entry == entries->end() || !entry->second.scan) return fail(ImportErrorCode::dates_not_read);
  auto days = import::DayGrouping::create(entry->second.scan, boundary_hour);
  if (!days) return fail(ImportErrorCode::invalid_import_request);
  return std::move(*days);
}

void DateScans::cancel(const std::string& token) {
  const auto entries = entries_.lock();
  if (const auto entry = entries->find(token); entry != entries->end()) {
    entry->second.cancellation.cancel();
  }
}

void DateScans::discard(const std::string& token) {
  if (const auto entry = entries_.lock()->extract(token)) entry.mapped().cancellation.cancel();
}

}  // namespace vorlen::import_ipc
