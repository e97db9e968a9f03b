/*
 * Checks and coarsens the measurements of a timed task, tells which kinds of task are reported as
 * histograms and at what rate, and converts a setting's change to and from JSON. The reader takes
 * an object or a two-element array, finds the kind first and then lets read_content fill the
 * matching alternative of the variant. The writer produces the object form only. Both directions
 * rest on the names in kinds standing in the same order as the variant's alternatives.
 */
#include "native/telemetry/vocabulary/payloads.h"

#include <fmt/core.h>

#include <algorithm>

namespace vorlen::telemetry {

bool SpanInput::normalize_measurement() {
  using enum TaskKind;
  // An absent key passes for every kind of task, and a present one passes only if the task is
  // among the listed kinds. A job_kind on an import, for example, matches none of its three kinds
  // and makes the whole span malformed.
  const auto only_for = [&](bool present, std::same_as<TaskKind> auto... kinds) {
    return !present || ((task_kind == kinds) || ...);
  };
  // Everything is checked before the first assignment, so a refused span keeps its values. A stage
  // and its time must come together or not at all.
  const bool well_formed =
      library_size_bucket && stage.has_value() == stage_ms.has_value() &&
      only_for(job_kind.has_value(), job_wait, job_recover, job_resume) &&
      only_for(stage.has_value(), app_start) &&
      only_for(files_per_second || bytes_per_second_bucket, TaskKind::import) &&
      only_for(format_kind.has_value(), preview_generate) &&
      only_for(from.has_value(), loupe_open) && only_for(target_kind.has_value(), handoff) &&
      only_for(bytes_bucket.has_value(), update_download) &&
      only_for(frames_over_budget.has_value(), grid_scroll);
  if (!well_formed) return false;

  // Too large a count is capped, not refused: 2,500,000 files per second become 1,000,000.
  constexpr std::uint32_t most = 1'000'000;
  duration_ms = rounded_duration(duration_ms);
  if (stage_ms) stage_ms = rounded_duration(*stage_ms);
  if (files_per_second) files_per_second = std::min(*files_per_second, most);
  if (frames_over_budget) frames_over_budget = std::min(*frames_over_budget, most);
  return true;
}

// Validation uses this answer both ways: a histogram must carry exactly this rate, and a single
// timing is refused if its kind has one.
std::optional<SampleRate> histogram_rate(TaskKind kind) {
  switch (kind) {
    case TaskKind::preview_generate: return SampleRate::one_in_50;
    case TaskKind::cull_decision: return SampleRate::one_in_20;
    case TaskKind::cull_advance:
    case TaskKind::grid_scroll: return SampleRate::all;
    default: return std::nullopt;
  }
}

}  // namespace vorlen::telemetry

namespace vorlen::json {
namespace {

using telemetry::SettingChange;

// A name's position here is the index of its alternative in SettingChange, so the two orders must
// change together.
constexpr std::array<std::string_view, 2> kinds = {"enabled", "choice"};
constexpr std::string_view expected_change = "adjacently tagged enum SettingChange";

// The emplace selects the alternative before its content is read, so a failed read can still leave
// out switched to the new kind.
Status read_content(std::size_t kind, const Value& content, SettingChange& out) {
  return kind == 0 ? read_into(content, out.emplace<0>()) : read_into(content, out.emplace<1>());
}

// In the array form the kind may also be its position.
Result<std::size_t, Error> read_bare_kind(const Value& kind) {
  if (kind.as_string() != nullptr) return read_name(kind, kinds);
  const std::optional<std::uint64_t> position = kind.as_u64();
  if (!position) return fail(invalid_type(kind, "variant identifier"));
  // Position 1 selects "choice", just as the name does, while 2 is already out of range.
  if (*position >= kinds.size()) return fail(invalid_value(kind, "variant index 0 <= i < 2"));
  return *position;
}

Status read_elements(const Array& elements, SettingChange& out) {
  if (elements.empty()) return fail(invalid_length(0, expected_change));
  const std::size_t kind = TRY(read_bare_kind(elements[0]));
  if (elements.size() == 1) return fail(invalid_length(1, expected_change));
  // The content is read before surplus elements are counted, so bad content is the error reported
  // when both are wrong.
  TRY(read_content(kind, elements[1], out));
  if (elements.size() > 2) return fail(too_many_elements(elements.size(), 2));
  return {};
}

Status read_members(const Object& members, SettingChange& out) {
  std::optional<std::size_t> kind;
  // The value may come before its kind, and cannot be read until the kind is known, so its place
  // is kept until then.
  const Value* content = nullptr;
  for (const auto& [key, value] : members) {
    if (key != "kind" && key != "value") return fail(invalid_value(key, R"("kind" or "value")"));
    if (key == "kind" ? kind.has_value() : content != nullptr) return fail(duplicate_field(key));
    if (key == "kind") {
      kind = TRY(read_name(value, kinds));
    } else {
      content = &value;
    }
    // This runs once at most: after both keys are found, any further key is either unknown or a
    // duplicate and fails above.
    if (kind && content != nullptr) TRY(read_content(*kind, *content, out));
  }
  // When both keys are missing, the kind is the one reported.
  if (!kind || content == nullptr) return fail(missing_field(kind ? "value" : "kind"));
  return {};
}

}  // namespace

Status Codec<SettingChange>::read(const Value& value, SettingChange& out) {
  if (const Object* members = value.as_object()) return read_members(*members, out);
  if (const Array* elements = value.as_array()) return read_elements(*elements, out);
  return fail(invalid_type(value, expected_change));
}

Value Codec<SettingChange>::write(const SettingChange& change) {
  return Object{{"kind", kinds.at(change.index())},
                {"value", std::visit([](auto held) { return to_value(held); }, change)}};
}

// The two kind names are spelled out again in this text, so a change to kinds must be made here as
// well.
std::string Codec<SettingChange>::typescript(TypeScript& types) {
  return types.declare("SettingChange", &kinds, [&] {
    return fmt::format(R"({{ kind: "enabled"; value: boolean }} | {{ kind: "choice"; value: {} }})",
                       Codec<telemetry::SettingValue>::typescript(types));
  });
}

}  // namespace vorlen::json
