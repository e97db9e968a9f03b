/*
 * Turns a worker's failure into one line of space-separated words, and finds and reads such a line
 * again in captured output. Writing uses the names of the enums, and reading looks those names up,
 * each falling back to `unknown` on its own. A line of the wrong shape gives a default
 * `Diagnostic` as a whole. `valid_os` guards both directions, since `os` is the one part that is
 * not a fixed word.
 */
#include "preview/tiles/worker_diag.h"

#include <fmt/core.h>

#include <ranges>

#include "base/text.h"

namespace vorlen::preview::worker_diag {
namespace {

constexpr std::string_view line_mark = "vorlen-worker-diag";
constexpr std::string_view line_version = "v1";

std::optional<std::string_view> value_of(std::string_view word, std::string_view key) {
  if (!word.starts_with(key)) return std::nullopt;
  return word.substr(key.size());
}

template <NamedEnum E>
E word_or_unknown(std::string_view word) {
  return from_name<E>(word).value_or(E::unknown);
}

Diagnostic parse_words(const std::vector<std::string_view>& words) {
  // The count is tested first, so that indexes 1 to 4 exist. Five words mean that no `os` was
  // written, six that one follows.
  if (words.size() < 5 || words.size() > 6 || words[1] != line_version) return {};
  const auto reason = value_of(words[2], "reason=");
  const auto step = value_of(words[3], "step=");
  const auto kind = value_of(words[4], "kind=");
  if (!reason || !step || !kind) return {};

  Diagnostic diagnostic{word_or_unknown<Reason>(*reason), word_or_unknown<CacheStep>(*step),
                        word_or_unknown<IoKind>(*kind)};
  if (words.size() == 6) {
    const auto os = value_of(words[5], "os=");
    if (!os || !valid_os(*os)) return {};
    diagnostic.os = *os;
  }
  return diagnostic;
}

}  // namespace

std::string format_diag(const Diagnostic& diagnostic) {
  std::string line =
      fmt::format("{} {} reason={} step={} kind={}", line_mark, line_version,
                  name_of(diagnostic.reason), name_of(diagnostic.step), name_of(diagnostic.kind));
  // An `os` such as "-1" is left out, since `parse_words` would discard the whole line because of
  // it.
  if (diagnostic.os && valid_os(*diagnostic.os)) line += " os=" + *diagnostic.os;
  return line;
}

Diagnostic parse_diag(std::string_view output) {
  // A cut inside the mark leaves a first word that no longer matches, so a line that lost its
  // beginning is passed over.
  if (output.size() > tail_bytes) output.remove_prefix(output.size() - tail_bytes);
  const std::vector<std::string_view> lines = text::split(output, '\n');
  for (const std::string_view line : lines | std::views::reverse) {
    const std::vector<std::string_view> words = text::split(line, ' ');
    // The newest marked line decides even if it is damaged; an older good one is not used in its
    // place.
    if (!words.empty() && words.front() == line_mark) return parse_words(words);
  }
  return {};
}

bool valid_os(std::string_view text) {
  return text::is_decimal(text) && text.size() <= 5;
}

IoKind io_kind(const IoError& error) {
  switch (error.kind) {
    case IoErrorKind::not_found: return IoKind::not_found;
    case IoErrorKind::permission_denied: return IoKind::permission_denied;
    case IoErrorKind::already_exists: return IoKind::already_exists;
    case IoErrorKind::storage_full:
    case IoErrorKind::quota_exceeded: return IoKind::storage_full;
    case IoErrorKind::invalid_input: return IoKind::invalid_input;
    case IoErrorKind::interrupted: return IoKind::interrupted;
    case IoErrorKind::would_block: return IoKind::would_block;
    case IoErrorKind::timed_out: return IoKind::timed_out;
    case IoErrorKind::invalid_data: return IoKind::invalid_data;
    case IoErrorKind::unexpected_eof: return IoKind::unexpected_eof;
    // A kind without a counterpart becomes `other`, never `unknown`.
    default: return IoKind::other;
  }
}

}  // namespace vorlen::preview::worker_diag
