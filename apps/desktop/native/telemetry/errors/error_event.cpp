/*
 * Builds crash reports from screened facts. defect_in picks the surface events that show a defect
 * and copies their values, still unchecked, into an ErrorEvent. sanitize_event turns an ErrorEvent
 * and the breadcrumbs into the JSON that is sent: it filters the tags first, because the
 * fingerprint is computed from the filtered set, then adds a fixed message for a vanished run or
 * an exception with screened frames. The script images are looked up last, by the paths that
 * survived that screening.
 */
#include "native/telemetry/errors/error_event.h"

#include <fmt/core.h>

#include <algorithm>
#include <ranges>
#include <set>

#include "base/civil_time.h"
#include "base/text.h"
#include "native/platform/system.h"

namespace vorlen::telemetry {
namespace {

using json::Array;
using json::Object;
using json::Value;
using payload_privacy::Symbols;

constexpr std::size_t max_interface_frames = 32;

template <NamedEnum E>
bool is_name(std::string_view value) {
  return from_name<E>(value).has_value();
}

// Takes only the plain decimal spelling of a number in range. A value that does not parse is an
// empty optional, which compares below Lowest, so it is never dereferenced; comparing the text
// with to_string then refuses 007 even where 7 is in range.
template <std::uint32_t Lowest, std::uint32_t Highest>
bool is_number(std::string_view value) {
  const auto number = text::parse_integer<std::uint32_t>(value);
  return number >= Lowest && number <= Highest && std::to_string(*number) == value;
}

// A key without a rule is refused whatever its value, so a new tag stays out of reports until it
// gets an entry here. Numbers are tested as decimal text: exception_code 3221225477 passes, while
// the spelling 0xC0000005 does not.
bool safe_tag(const std::string& key, std::string_view value, const Host& host) {
  static const std::map<std::string_view, bool (*)(std::string_view)> rules = {
      {"command", is_name<Command>},
      {"error_code", is_name<ErrorCode>},
      {"exception_code", is_number<0x8000'0000, UINT32_MAX>},
      {"exit_class", is_name<ExitClass>},
      {"exit_code", is_name<worker_diag::ExitCode>},
      {"io_kind", is_name<worker_diag::IoKind>},
      {"job_kind", is_name<JobKind>},
      {"open_call_site", is_name<LibraryOpenSite>},
      {"open_subreason", is_name<LibraryOpenSubreason>},
      {"os_error", worker_diag::valid_os},
      {"panic_event_id", [](std::string_view id) { return Uuid::parse(id).has_value(); }},
      {"panic_kind",
       [](std::string_view kind) {
         return kind == "unclassified" || kind == "panic_recovered" || kind == "fatal_exit";
       }},
      {"processed_raw", [](std::string_view flag) { return flag == "true" || flag == "false"; }},
      {"protocol", is_name<Protocol>},
      {"reason", is_name<worker_diag::Reason>},
      {"service", is_name<ServiceKind>},
      {"signal", is_number<0, 127>},
      {"startup_stage", is_name<Stage>},
      {"step", is_name<worker_diag::CacheStep>},
      {"task_kind", [](std::string_view kind) { return kind == "tile_generate"; }},
  };
  // The accepted values come from the host at run time, so they cannot sit in the static table,
  // whose plain function pointers see the value alone.
  if (key == "open_failure") return std::ranges::count(host.open_failures, value) > 0;
  const auto rule = rules.find(key);
  return rule != rules.end() && rule->second(value);
}

// Filtering comes first, and the tags added after it skip safe_tag. Adding the renderer_ or app
// tags before the filter would lose them, since the table has no rule for those keys.
Tags tags_of(const ErrorEvent& event, const Standing& standing) {
  Tags tags = event.tags;
  std::erase_if(tags,
                [&](const auto& tag) { return !safe_tag(tag.first, tag.second, standing.host); });
  if (tags.contains("panic_kind")) tags["error_code"] = name_of(ErrorCode::panic);
  if (event.vanished_release) tags["session_signal"] = "native_crash_suspected";
  if (event.context) {
    const Value context = json::to_value(*event.context);
    for (const auto& [key, value] : *context.as_object())
      tags["renderer_" + key] = *value.as_string();
  }
  tags.insert({{"app", "vorlen-2"},
               {"version", std::string(bridge::app_version)},
               {"channel", std::string(name_of(standing.channel))}});
  return tags;
}

// What the service groups reports by. Those without one are grouped by their stack.
Array fingerprint_of(const ErrorEvent& event, const Tags& tags) {
  if (event.context && std::holds_alternative<IpcFailure>(*event.context))
    return {"renderer_ipc", json::write(*event.context)};
  // tags gains an error_code from panic_kind, so the event's own tags are asked too: a panic that
  // brought no code of its own falls through to grouping by stack.
  if (!event.tags.contains("error_code") || !tags.contains("error_code")) return {};
  // The order matters, since the first key present decides. With both command and job_kind set,
  // the group is command_defect and job_kind plays no part. A service failure gives the word
  // service, the service's name, the error code and, if there is one, the open_failure value.
  constexpr std::pair<const char*, const char*> groups[] = {
      {"command", "command_defect"},      {"exit_class", "exit_class"},
      {"startup_stage", "startup_stage"}, {"service", "service"},
      {"protocol", "protocol"},           {"job_kind", "job_defect"}};
  for (const auto& [key, group] : groups) {
    if (!tags.contains(key)) continue;
    Array fingerprint = {group, tags.at(key), tags.at("error_code")};
    if (tags.contains("open_failure")) fingerprint.emplace_back(tags.at("open_failure"));
    return fingerprint;
  }
  return {};
}

std::string address_text(std::uint64_t address) {
  return fmt::format("{:#x}", address);
}

Value native_frame(std::uint64_t address) {
  const platform::ProgramImage& image = platform::program_image();
  // The address is compared before the subtraction, which would wrap around for one below the
  // image. With an image at 0x1000 of size 0x200, 0x11ff is in the app and 0x1200 is not.
  return Object{{"function", "<unknown>"},
                {"module", "<external>"},
                {"instruction_addr", address_text(address)},
                {"addr_mode", "abs"},
                {"in_app", address >= image.address && address - image.address < image.size}};
}

// A frame is in_app only if own_file accepts its file; the frame's own flag can turn that off but
// not on. Without an accepted file, the line and column are left out too.
Value clean_frame(const UiErrorFrame& frame, const Symbols& symbols) {
  const std::optional<std::string> file = symbols.own_file(frame.file.value_or(""));
  const std::string module_name = frame.module.value_or("");
  Object clean = {
      {"function", symbols.is_symbol(frame.function) ? frame.function : "<unknown>"},
      {"module", symbols.is_symbol(module_name) ? module_name : symbols.package(module_name)},
      {"in_app", file && frame.in_app.value_or(true)}};
  if (!file) return clean;
  clean.push_back({"filename", *file});
  if (file->starts_with("app:///")) clean.push_back({"abs_path", *file});
  if (frame.line) clean.push_back({"lineno", *frame.line});
  if (frame.column) clean.push_back({"colno", *frame.column});
  return clean;
}

// Outermost first, as the protocol has them.
Array frames_of(const ErrorEvent& event, const Symbols& symbols) {
  Array frames;
  // The input is innermost first, so this keeps the 32 innermost frames: of 40, the 8 outermost
  // are lost. Reversing before the cut would drop the wrong end.
  for (const auto& frame : event.frames | std::views::take(max_interface_frames))
    frames.push_back(clean_frame(frame, symbols));
  for (const std::uint64_t address : event.addresses) frames.push_back(native_frame(address));
  std::ranges::reverse(frames);
  return frames;
}

// A debug id is the start of the build id, with its first three groups in little-endian order.
Value native_image() {
  const platform::ProgramImage& image = platform::program_image();
  Uuid debug_id;
  std::ranges::copy(ByteView(image.build_id).first(debug_id.bytes.size()), debug_id.bytes.begin());
  // A build id that starts 01 02 03 04 05 06 07 08 becomes 04 03 02 01 06 05 08 07; the later
  // bytes stay in place. The build id must be at least as long as the Uuid.
  for (const auto& [start, length] : {std::pair(0U, 4U), {4U, 2U}, {6U, 2U}}) {
    std::ranges::reverse(std::span(debug_id.bytes).subspan(start, length));
  }
  return Object{{"type", "symbolic"},
                {"code_file", "vorlen"},
                {"arch", platform::system_facts().architecture},
                {"code_id", text::to_hex(image.build_id)},
                {"debug_id", debug_id.text()},
                {"image_addr", address_text(image.address)},
                {"image_size", image.size}};
}

Array source_maps(const Array& frames, const Symbols& symbols) {
  // The set gives one image per script however many frames share it. Native frames have no
  // abs_path and so add nothing here.
  std::set<std::string> scripts;
  for (const Value& frame : frames) {
    if (const std::string* path = frame["abs_path"].as_string()) scripts.insert(*path);
  }
  Array images;
  for (const std::string& script : scripts) {
    if (const auto id = symbols.debug_id(script))
      images.emplace_back(Object{{"type", "sourcemap"}, {"code_file", script}, {"debug_id", *id}});
  }
  return images;
}

void add_exception(Object& report, const ErrorEvent& event, const Symbols& symbols) {
  const Array frames = frames_of(event, symbols);
  Object exception = {{"type", symbols.constructor(event.type)}};
  if (!frames.empty()) exception.push_back({"stacktrace", Object{{"frames", frames}}});
  report.push_back({"exception", Object{{"values", Array{Value(std::move(exception))}}}});

  Array images = source_maps(frames, symbols);
  if (!images.empty()) report.push_back({"platform", "javascript"});
  // The frames carry absolute addresses, which can be resolved only with the image's load address
  // and build id.
  if (!event.addresses.empty()) images.push_back(native_image());
  if (!images.empty()) report.push_back({"debug_meta", Object{{"images", std::move(images)}}});
}

Value trail_of(const std::vector<Breadcrumb>& breadcrumbs) {
  Array values;
  for (const auto& [step, unix_millis] : breadcrumbs) {
    // Milliseconds become fractional seconds: 1500 gives 1.5.
    values.emplace_back(Object{{"type", "default"},
                               {"category", "content"},
                               {"level", "warning"},
                               {"message", name_of(step)},
                               {"timestamp", static_cast<double>(unix_millis) / 1000}});
  }
  return Object{{"values", std::move(values)}};
}

// The event's values under those keys, as tags; an absent one gives none.
Tags tags_from(const EventInput& event, std::initializer_list<const char*> keys) {
  Tags tags;
  for (const char* key : keys) {
    // Tags hold text, so a value that is not a string is written as JSON: a boolean false becomes
    // the text false, the form that the processed_raw rule expects.
    const Value& value = event[key];
    if (!value.is_null())
      tags[key] = value.as_string() != nullptr ? *value.as_string() : json::to_text(value);
  }
  return tags;
}

}  // namespace

Value sanitize_event(const ErrorEvent& event, const std::vector<Breadcrumb>& breadcrumbs,
                     const Standing& standing) {
  const Tags tags = tags_of(event, standing);
  Object report = {
      {"event_id", event.id.simple()},
      {"timestamp", format_rfc3339(standing.app.clock().unix_millis())},
      {"level", name_of(event.level)},
      {"platform", "native"},
      {"release", event.vanished_release.value_or(release_name())},
      {"environment", name_of(standing.channel)},
      {"tags", json::to_value(tags)},
      {"fingerprint", fingerprint_of(event, tags)},
      {"contexts", Object{{"os", os_details()},
                          {"device", Object{{"arch", platform::system_facts().architecture}}}}},
  };
  if (!breadcrumbs.empty()) report.push_back({"breadcrumbs", trail_of(breadcrumbs)});
  // A vanished run left no type or stack, so a fixed sentence stands in for the exception. The
  // release set above is then that of the run that ended, not of the one now reporting.
  if (event.vanished_release) {
    report.push_back({"message", "Previous session ended unexpectedly"});
  } else {
    add_exception(report, event, standing.scanner.symbols());
  }
  return json::sorted(std::move(report));
}

std::optional<ErrorEvent> defect_in(const EventInput& event) {
  const bool is_defect = event["error_class"] == name_of(ErrorClass::defect);
  if (event.name() == EventName::protocol_failed &&
      (event["error_code"] == "database" || event["error_code"] == "internal")) {
    return ErrorEvent{"ProtocolError", tags_from(event, {"protocol", "error_code"})};
  }
  if (event.name() == EventName::service_failed && is_defect) {
    return ErrorEvent{"ServiceError", tags_from(event, {"service", "error_code"})};
  }
  if (event.name() == EventName::startup_failed && is_defect) {
    ErrorEvent defect{"StartupError", tags_from(event, {"error_code"})};
    // Renamed from stage to the key that safe_tag and fingerprint_of look for.
    defect.tags["startup_stage"] = *event["stage"].as_string();
    return defect;
  }
  if (event.name() == EventName::worker_exited && event["expected"] == false &&
      event["exit_class"] != "ok") {
    ErrorEvent defect{"WorkerError", tags_from(event, {"exit_class", "exit_code", "reason", "step",
                                                       "io_kind", "os_error", "processed_raw",
                                                       "task_kind", "signal", "exception_code"})};
    // fingerprint_of gives no group to an event without an error code; with this one, worker exits
    // are grouped by exit_class.
    defect.tags["error_code"] = name_of(ErrorCode::internal);
    return defect;
  }
  return std::nullopt;
}

}  // namespace vorlen::telemetry
