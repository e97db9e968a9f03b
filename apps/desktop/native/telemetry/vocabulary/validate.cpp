/*
 * Decides whether a telemetry event may go on, and coarsens some of its values on the way.
 * EventInput::validate takes one of three paths: an event with a message id is checked against the
 * known messages, a sample library event has a rule of its own, and the rest go through normalize.
 * That step picks the check by the event's name and may rewrite values_, so what is kept after it
 * can differ from what came in.
 */
#include <algorithm>

#include "native/telemetry/vocabulary/events.h"

namespace vorlen::telemetry {
namespace {

using json::Value;

constexpr std::uint64_t most_occurrences = 1'000'000;

// An absent value is within any range.
bool within(const Value& number, std::uint64_t lowest, std::uint64_t highest) {
  // A negative number or one of another type gives an empty optional, which compares as less than
  // any number and so fails even when the lowest is 0.
  return number.is_null() || (number.as_u64() >= lowest && number.as_u64() <= highest);
}

// The result is unwrapped without a check, so the value must already be known to decode as T.
template <class T>
T typed(const Value& value) {
  return json::from_value<T>(value).value();
}

bool is_valid_worker_exit(const EventInput& event) {
  // A missing os_error is accepted. An expected exit must have no restart outcome and an
  // unexpected one must have it. The exit class for signals needs a signal number, but a signal
  // number does not require that class.
  const std::string* os_error = event["os_error"].as_string();
  return (os_error == nullptr || worker_diag::valid_os(*os_error)) &&
         within(event["occurrences"], 1, most_occurrences) && within(event["signal"], 1, 127) &&
         within(event["exception_code"], 0x8000'0000, 0xFFFF'FFFF) &&
         typed<TaskKind>(event["task_kind"]) == TaskKind::tile_generate &&
         typed<bool>(event["expected"]) == event["restart_outcome"].is_null() &&
         !(event["signal"].is_null() && typed<ExitClass>(event["exit_class"]) == ExitClass::signal);
}

// At least one counter must differ from zero, so an empty object is refused too.
bool are_valid_fallbacks(const json::Object& counts) {
  return std::ranges::all_of(
             counts, [](const auto& count) { return within(count.value, 0, most_occurrences); }) &&
         std::ranges::any_of(counts, [](const auto& count) { return count.value != 0; });
}

bool is_valid_histogram(const HistogramInput& histogram) {
  // A kind without a rate gives an empty optional, which equals no sample rate, so such a
  // histogram is refused. For cull_decision only one_in_20 passes.
  return histogram_rate(histogram.task_kind) == histogram.sample_rate &&
         (!histogram.format_kind || histogram.task_kind == TaskKind::preview_generate) &&
         (!histogram.frames_over_budget || histogram.task_kind == TaskKind::grid_scroll);
}

}  // namespace

Result<void, std::string_view> EventInput::validate(const KnownMessage& known) {
  if (const std::string* id = values_["message_id"].as_string()) {
    if (!known(*id, typed<MessageKind>(values_["kind"]))) return fail("invalid message");
  } else if (name_ == EventName::sample_library) {
    const bool failed =
        typed<SampleLibraryAction>(values_["action"]) == SampleLibraryAction::download_failed;
    // Only a failed download may carry a reason.
    if (!failed && !values_["reason"].is_null()) return fail("invalid sample event");
  } else if (!normalize()) {
    return fail("invalid telemetry event");
  }
  return {};
}

bool EventInput::normalize() {
  using enum EventName;
  // An event that has no case here passes unchanged.
  switch (name_) {
    case protocol_failed:
    case service_failed:
    case tile_requests_cancelled: return within(values_["occurrences"], 1, most_occurrences);
    case protocol_timing:
    case account_signed_in:
      set("duration_ms", rounded_duration(typed<std::uint32_t>(values_["duration_ms"])));
      return true;
    case worker_exited: return is_valid_worker_exit(*this);
    case search_completed: return normalize_filter_kinds();
    case guide_step_completed:
    case guide_dismissed: return within(values_["step_index"], 0, 9);
    // The pointer is used unchecked, so counts must already be known to be an object.
    case renderer_fallbacks: return are_valid_fallbacks(*values_["counts"].as_object());
    case task_timing: return normalize_timing();
    case task_histogram: return is_valid_histogram(typed<HistogramInput>(values_));
    default: return true;
  }
}

bool EventInput::normalize_timing() {
  auto span = typed<SpanInput>(values_);
  // Kinds that are reported as histograms may not also arrive as single timings.
  if (histogram_rate(span.task_kind) || !span.normalize_measurement()) return false;
  // The rounded and capped span replaces all the values, since normalize_measurement changed only
  // the local copy.
  values_ = json::to_value(span);
  return true;
}

bool EventInput::normalize_filter_kinds() {
  const json::Array& kinds = *values_["filter_kinds"].as_array();
  // The limit applies before duplicates are removed, so ten entries are refused even if they are
  // all the same.
  if (kinds.size() > 9) return false;
  json::Array distinct;
  for (const Value& kind : kinds) {
    // The first of equal kinds stays, in its original order. With nine entries at most, a linear
    // search is enough.
    if (std::ranges::find(distinct, kind) == distinct.end()) distinct.push_back(kind);
  }
  set("filter_kinds", std::move(distinct));
  return true;
}

}  // namespace vorlen::telemetry
