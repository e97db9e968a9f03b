/*
 * Gathers the words that a report may contain and answers lookups against them. The constructor
 * fills the sets once: the catalogue from the vocabulary's declarations and the fixed words, the
 * others from the interface's JSON if there is any. After that the methods just read, either to
 * say whether a text is listed or to turn a name into one that is, with a general word in place of
 * an unknown one.
 */
#include "native/telemetry/privacy/symbols.h"

#include <algorithm>

#include "base/text.h"
#include "native/telemetry/vocabulary/events.h"
#include "native/telemetry/vocabulary/ui_error.h"

namespace vorlen::telemetry::payload_privacy {
namespace {

// Matched whole and with case. Names such as "StringPanic" or "react_render_error" do not end in
// "Error", so they pass through `constructor` because they stand here.
constexpr std::string_view builtin_constructors[] = {
    "Error",         "TypeError",      "RangeError",
    "EvalError",     "SyntaxError",    "ReferenceError",
    "URIError",      "AggregateError", "StringPanic",
    "StrPanic",      "OpaquePanic",    "PanicRecovered",
    "FatalExit",     "CommandDefect",  "JobDefect",
    "WorkerError",   "ServiceError",   "StartupError",
    "ProtocolError", "IpcFailure",     "react_render_error"};

// The fixed keys and values of the two services' payloads.
constexpr std::string_view known_words =
    "abs debug info warning error fatal vorlen symbolic sourcemap ok exited crashed abnormal "
    "api_key event "
    "message_id breadcrumbs category message default distinct_id event_id level platform timestamp "
    "release "
    "environment tags command error_code command_defect job_defect job_kind panic_kind "
    "panic_event_id "
    "unclassified panic_recovered fatal_exit renderer_kind renderer_boundary renderer_command "
    "renderer_outcome "
    "renderer_ipc fingerprint contexts os device name version arch exception values type "
    "stacktrace frames "
    "function module package filename abs_path lineno colno in_app instruction_addr addr_mode "
    "debug_meta images "
    "code_file debug_id code_id image_addr image_size attrs sid init started status errors "
    "duration properties "
    "$ip $process_person_profile app channel app_version build_channel catalogue_version internal "
    "sample_rate "
    "vorlen-2 native javascript dev beta Linux <unknown> <external> aarch64 x86_64";

struct InterfaceSymbols {
  std::vector<std::string> symbols;
  std::vector<std::string> files;
  std::vector<std::string> assets;
  std::vector<std::string> packages;
  std::map<std::string, std::string> debug_ids;
};
JSON_RECORD(InterfaceSymbols, symbols, files, assets, (packages, defaulted), debug_ids);

// The vocabulary's declarations quote every event, key and name, and nothing else.
std::vector<std::string> catalogue_strings() {
  // Splitting at the quotes leaves the quoted parts at the odd places: "a" | "b" gives an empty
  // piece, a, the bar, b and an empty piece. This holds as long as no quoted string has a quote
  // inside it. The pieces are views into `declarations`, so they are copied before it goes.
  json::TypeScript types;
  json::Codec<EventInput>::typescript(types);
  json::Codec<UiErrorContext>::typescript(types);
  const std::string declarations = types.declarations();
  const std::vector<std::string_view> pieces = text::split(declarations, '"');
  std::vector<std::string> quoted;
  for (std::size_t i = 1; i < pieces.size(); i += 2) quoted.emplace_back(pieces[i]);
  return quoted;
}

}  // namespace

Symbols::Symbols(std::string_view interface_symbols) {
  for (const std::string& word : catalogue_strings()) catalogue_.insert(word);
  // The split is at single spaces, so each literal of the list that another follows must end in
  // one, or two words would fuse into one that nothing matches.
  for (const std::string_view word : text::split(known_words, ' ')) catalogue_.emplace(word);
  // Without interface symbols the catalogue alone is filled; own_file and debug_id then find
  // nothing.
  if (interface_symbols.empty()) return;

  InterfaceSymbols built = json::read<InterfaceSymbols>(interface_symbols).value();
  symbols_.insert(built.symbols.begin(), built.symbols.end());
  files_.insert(built.files.begin(), built.files.end());
  // Assets join the source files, so own_file accepts the names of both.
  files_.insert(built.assets.begin(), built.assets.end());
  packages_.insert(built.packages.begin(), built.packages.end());
  debug_ids_ = std::move(built.debug_ids);
}

bool Symbols::is_listed(std::string_view text) const {
  // The last test adds the built-in class names. An unknown name comes back as "Error", which
  // differs from the text, so it stays unlisted, while "Error" itself equals its answer.
  return catalogue_.contains(text) || symbols_.contains(text) || files_.contains(text) ||
         packages_.contains(text) || constructor(text) == text;
}

std::string Symbols::constructor(std::string_view name) const {
  // The suffix alone is not enough: a name like "AdaError" must also be a symbol of the interface.
  // A symbol without the suffix gives "Error" too.
  const bool known = std::ranges::count(builtin_constructors, name) > 0 ||
                     (name.ends_with("Error") && is_symbol(name));
  return std::string(known ? name : "Error");
}

std::string Symbols::package(std::string_view name) const {
  return std::string(packages_.contains(name) ? name : "<external>");
}

std::optional<std::string> Symbols::own_file(std::string_view file) const {
  // Checked before the copy is made, so an overlong name costs nothing.
  if (file.size() > 4096) return std::nullopt;
  // The list is compared with forward slashes, so "src\a.ts" is looked up, and answered, as
  // "src/a.ts".
  std::string candidate = text::replace_all(file, "\\", "/");
  return files_.contains(candidate) ? std::optional(std::move(candidate)) : std::nullopt;
}

std::optional<std::string> Symbols::debug_id(const std::string& asset) const {
  const auto found = debug_ids_.find(asset);
  return found != debug_ids_.end() ? std::optional(found->second) : std::nullopt;
}

}  // namespace vorlen::telemetry::payload_privacy
