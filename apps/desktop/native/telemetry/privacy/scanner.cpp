/*
 * Decides whether the JSON body of a report may be sent, by looking for paths, file names,
 * addresses, long tokens and the names of this machine's home folders and volumes. permits parses
 * the body and walk visits it, building a dotted path to each value; one refused key or string
 * refuses the whole body. permits_string uses that path to choose how strict to be, and
 * permits_text makes the checks on the text itself. A Scanner does not change while it scans, and
 * its home and volume names are those it was built with.
 */
#include "native/telemetry/privacy/scanner.h"

#include <algorithm>
#include <cstdlib>

#include "base/civil_time.h"
#include "base/semver.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "native/net/url.h"
#include "native/platform/system.h"
#include "native/telemetry/privacy/identity.h"
#include "native/telemetry/vocabulary/message_id.h"
#include "native/telemetry/vocabulary/ui_error.h"
#include "preview/tiles/worker_diag.h"

namespace vorlen::telemetry::payload_privacy {
namespace {

using Texts = std::initializer_list<std::string_view>;

// Compared with lowered text, so entries here and in the next list must be in lower case. The last
// one is two backslashes, the start of a network path.
constexpr std::string_view path_markers[] = {"/users/", "/volumes/", "/home/", "/media/",
                                             "/mnt/",   "file://",   "\\\\"};

// Found anywhere in a text, not just at its end, so "a.jpg?size=2" is refused too.
constexpr std::string_view private_extensions[] = {
    ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".heif", ".avif", ".webp",  ".gif",
    ".bmp", ".dng",  ".arw", ".srf", ".sr2",  ".cr2",  ".cr3",  ".crw",  ".nef",   ".nrw",
    ".raf", ".orf",  ".rw2", ".rwl", ".pef",  ".srw",  ".3fr",  ".fff",  ".iiq",   ".x3f",
    ".erf", ".mos",  ".mrw", ".dcr", ".kdc",  ".raw",  ".xmp",  ".xml",  ".aae",   ".acr",
    ".dop", ".pp3",  ".pts", ".thm", ".dxo",  ".cos",  ".json", ".on1",  ".lrdata"};

bool is_one_of(std::string_view text, Texts texts) {
  return std::ranges::count(texts, text) > 0;
}

bool contains_any(std::string_view text, const auto& parts) {
  return std::ranges::any_of(parts, [&](std::string_view part) { return text.contains(part); });
}

// Whether `text` is one or more ASCII letters, digits and `others`.
bool is_made_of(std::string_view text, std::string_view others) {
  return !text.empty() &&
         std::ranges::all_of(text, [&](char c) { return text::is_alnum(c) || others.contains(c); });
}

bool is_uuid(std::string_view text) {
  return Uuid::parse(text).has_value();
}

bool is_hex(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return text::is_lower_hex(c) || (c >= 'A' && c <= 'F'); });
}

// The id of a debug image: a UUID, hyphenated or plain, and perhaps an age in hexadecimal after it.
bool is_debug_id(std::string_view text) {
  const auto is_age = [](std::string_view age) {
    return !age.empty() && age.size() <= 8 && is_hex(age);
  };
  if (is_uuid(text)) return true;
  // A hyphenated UUID takes 36 characters, so its age starts at 37, after another hyphen; a plain
  // one takes 32 and the age follows directly.
  if (text.size() > 37 && text[36] == '-' && is_uuid(text.substr(0, 36)))
    return is_age(text.substr(37));
  return text.size() > 32 && is_uuid(text.substr(0, 32)) && is_age(text.substr(32));
}

// How a frame's address is to be read: as it stands, or relative to an image.
bool is_address_mode(std::string_view mode) {
  if (mode == "abs") return true;
  if (!mode.starts_with("rel:")) return false;
  std::string_view image = mode.substr(4);
  if (is_debug_id(image)) return true;
  // An image may also be given by its number, with or without a plus sign: "rel:3" and "rel:+3"
  // both pass, "rel:++3" does not.
  if (image.starts_with('+')) image.remove_prefix(1);
  return text::is_decimal(image) && text::parse_integer<std::uint32_t>(image).has_value();
}

bool is_reply_address(std::string_view text) {
  const std::size_t at = text.find('@');
  return text.size() <= 254 && at != std::string_view::npos &&
         is_made_of(text.substr(0, at), "%+-._") && is_made_of(text.substr(at + 1), "-.") &&
         text.substr(at + 1).contains('.');
}

// A name may have been encoded more than once.
std::string decoded(std::string_view text) {
  std::string result(text);
  // Three passes turn "%25252Fhome" into "%252Fhome", "%2Fhome" and at last "/home", so that the
  // path checks see the slash.
  for (int pass = 0; pass < 3; ++pass) result = unicode::repaired(net::percent_decoded(result));
  return result;
}

bool has_drive_letter(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const bool starts_word = i == 0 || !text::is_alnum(text[i - 1]);
    if (starts_word && text::is_alpha(text[i]) && is_one_of(text.substr(i + 1, 2), {":/", ":\\"}))
      return true;
  }
  return false;
}

// A short name counts only as the whole text, a longer one as a whole word in it.
bool names_volume(std::u32string_view text, std::u32string_view volume) {
  // For a volume called "usb", only the text "usb" is a match. One called "photos" is found in "my
  // photos 2" but not in "photoshop".
  if (volume.size() < 4) return text == volume;
  const auto is_letter = [&](std::size_t at) {
    return at < text.size() && unicode::is_alphanumeric(text[at]);
  };
  for (std::size_t at = text.find(volume); at != std::u32string_view::npos;
       at = text.find(volume, at + 1)) {
    if ((at == 0 || !is_letter(at - 1)) && !is_letter(at + volume.size())) return true;
  }
  return false;
}

bool has_address(std::u32string_view text) {
  while (!text.empty()) {
    const std::u32string_view word(text.begin(),
                                   std::ranges::find_if(text, unicode::is_whitespace));
    const std::size_t at = word.find(U'@');
    if (at != 0 && at != std::u32string_view::npos && word.substr(at).contains(U'.')) return true;
    // Skips the word and the whitespace after it; the last word has none, hence the min.
    text.remove_prefix(std::min(word.size() + 1, text.size()));
  }
  return false;
}

bool has_token(std::string_view text) {
  constexpr std::size_t token_length = 33;
  std::size_t run = 0;
  return std::ranges::any_of(text, [&](char c) {
    // Hyphens and underscores continue a run, and any other character outside letters and digits
    // ends it. A plain UUID of 32 characters stays below the limit, while a hyphenated one of 36
    // exceeds it and passes only where its form is known or the text is trusted.
    run = text::is_alnum(c) || c == '_' || c == '-' ? run + 1 : 0;
    return run >= token_length;
  });
}

// At these paths the value's form alone decides.
std::optional<bool> verdict_by_form(std::string_view value, std::string_view path, ScanMode mode) {
  // The paths end in a dot because walk adds one after every key. Array elements add nothing, so
  // one path covers all the entries of a list.
  if (is_one_of(path, {"properties.os_error.", "tags.os_error."}))
    return preview::worker_diag::valid_os(value);
  if (path == "breadcrumbs.values.message.")
    return is_one_of(value, {"fetch", "parse", "cache", "verify"});
  if (path == "breadcrumbs.values.category.") return value == "content";
  if (mode == ScanMode::feedback && path == "contexts.feedback.associated_event_id.")
    return is_uuid(value);
  // The reply address is let through only in feedback; elsewhere has_address would refuse it.
  if (mode == ScanMode::feedback && path == "contexts.feedback.contact_email.")
    return is_reply_address(value);
  return std::nullopt;
}

// At these the value must have a form, and is then checked as a trusted text.
std::optional<bool> has_required_form(std::string_view value, std::string_view path) {
  if (is_one_of(path, {"did.", "user.id."})) return is_account_id(value);
  if (path == "distinct_id.") return is_uuid(value) || is_account_id(value);
  if (path == "properties.message_id.") return content::model::valid_id(value);
  if (is_one_of(path, {"properties.epoch_session_id.", "properties.telemetry_job_id."}))
    return is_uuid(value);
  return std::nullopt;
}

// At these a value of the usual form is trusted, and any other is an ordinary text.
bool has_known_form(std::string_view value, std::string_view path) {
  if (is_one_of(path, {"sid.", "event_id.", "tags.panic_event_id."})) return is_uuid(value);
  if (path == "debug_meta.images.debug_id.") return is_debug_id(value);
  if (path == "exception.values.stacktrace.frames.addr_mode.") return is_address_mode(value);
  if (path == "api_key.")
    return value.starts_with("phc_") && (value.size() == 4 || is_made_of(value.substr(4), ""));
  if (is_one_of(path, {"started.", "timestamp."})) return parse_rfc3339(value).has_value();
  return path == "debug_meta.images.code_id." && value.size() <= 64 && text::from_hex(value);
}

bool holds_version(std::string_view path, ScanMode mode) {
  return is_one_of(path, {"release.", "properties.app_version.", "properties.version.",
                          "attrs.release."}) ||
         (mode == ScanMode::feedback && path == "tags.version.");
}

}  // namespace

Scanner::Scanner(Symbols symbols, const std::vector<std::string>& homes,
                 const std::vector<std::string>& volumes)
    : symbols_(std::move(symbols)) {
  for (const std::string& home : homes) homes_.push_back(unicode::lower(home));
  // Volumes are kept as code points because names_volume looks at whole characters on either side
  // of a match.
  for (const std::string& volume : volumes)
    volumes_.push_back(unicode::code_points(unicode::lower(volume)));
}

Scanner Scanner::startup(Symbols symbols) {
  // Taken whole, as the system gives them: a home folder is refused wherever it appears.
  std::vector<std::string> homes;
  for (const char* name : {"HOME", "USERPROFILE", "HOMEPATH"}) {
    const char* const value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start.
    // An empty home must not get in: every text contains the empty string, so everything would be
    // refused.
    if (value != nullptr && *value != '\0' && unicode::is_valid(value)) homes.emplace_back(value);
  }
  return {std::move(symbols), homes, platform::volume_names()};
}

bool Scanner::permits(std::string_view body, ScanMode mode) const {
  // The size is checked before parsing, so an oversized body costs no more than this comparison.
  if (body.size() > max_body_bytes) return false;
  const auto value = json::parse(body);
  return value && walk(*value, "", mode);
}

bool Scanner::walk(const json::Value& value, const std::string& path, ScanMode mode) const {
  if (const json::Object* members = value.as_object()) {
    return std::ranges::all_of(*members, [&](const json::Member& member) {
      // Keys are checked as ordinary texts, whatever their path, since a name can hide in a key as
      // well as in a value.
      return permits_text(member.key, false, mode) &&
             walk(member.value, path + member.key + '.', mode);
    });
  }
  if (const json::Array* elements = value.as_array()) {
    return std::ranges::all_of(
        *elements, [&](const json::Value& element) { return walk(element, path, mode); });
  }
  // Numbers, booleans and null hold no text and pass.
  return value.as_string() == nullptr || permits_string(*value.as_string(), path, mode);
}

bool Scanner::permits_string(std::string_view value, std::string_view path, ScanMode mode) const {
  if (const std::optional<bool> verdict = verdict_by_form(value, path, mode)) return *verdict;
  // A wrong form refuses the value outright, and the right one still has to pass the path and
  // address checks.
  if (const std::optional<bool> fits = has_required_form(value, path))
    return *fits && permits_text(value, true, mode);
  if (holds_version(path, mode)) {
    constexpr std::string_view prefix = "vorlen@";
    const std::string_view version = value.substr(value.starts_with(prefix) ? prefix.size() : 0);
    if (Version::parse(version)) return permits_text(version, true, mode);
  }
  return permits_text(value, has_known_form(value, path), mode);
}

bool Scanner::permits_text(std::string_view text, bool known_format, ScanMode mode) const {
  const std::string plain = decoded(text);
  const std::string lowered = unicode::lower(plain);
  const std::u32string points = unicode::code_points(lowered);
  // These checks come before any trust, so even a listed symbol or a value of known form is
  // refused if it contains a home folder or a file extension from the list.
  if (contains_any(lowered, path_markers) || has_drive_letter(lowered) ||
      contains_any(lowered, private_extensions) || contains_any(lowered, homes_) ||
      has_address(points)) {
    return false;
  }
  // Trust spares a text the token and volume checks, which would otherwise refuse a hyphenated
  // UUID for its length. is_trusted gets the text before lowering, so case counts there.
  if (known_format || is_trusted(plain, mode)) return true;
  return !has_token(plain) && std::ranges::none_of(volumes_, [&](const auto& volume) {
    return names_volume(points, volume);
  });
}

bool Scanner::is_trusted(std::string_view text, ScanMode mode) const {
  // The length is tested first, so that long texts are not parsed. The fixed words are feedback's
  // own, and trusting them keeps a volume called "source" from blocking every such report.
  return symbols_.is_listed(text) || (text.size() <= 512 && json::read<UiErrorContext>(text)) ||
         (mode == ScanMode::feedback &&
          is_one_of(text, {"source", "omitted", "feedback", "included", "diagnostics",
                           "contact_email", "associated_event_id"}));
}

}  // namespace vorlen::telemetry::payload_privacy
