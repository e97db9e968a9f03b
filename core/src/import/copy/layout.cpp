/*
 * Turns the templates for folders and file names into lists of literals and tokens, and renders
 * these with a photo's facts into a relative path. Compiling refuses a faulty template before
 * anything is rendered. Rendering leaves out folders that come out empty, falls back to the
 * photo's own name, and makes each rendered name safe and short enough. The examples run a sample
 * photo through the same rendering, so they follow the same rules as real paths.
 */
#include "import/copy/layout.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "import/copy/safe_names.h"

namespace vorlen::import {
namespace {

using Parts = Layout::Parts;
using Token = Layout::Token;
using TokenKind = Layout::TokenKind;

constexpr std::size_t max_template_length = 200;

enum class Where { folder, file_name };

// An empty `only_in` allows the token in both places.
struct TokenRule {
  std::string_view name;
  TokenKind kind;
  std::optional<Where> only_in;
};

// Names are matched whole and with their case, so "{yyyy}" is refused, and "{YYYY-MM-DD}" is one
// token rather than three. A width is cut off "seq" before the lookup.
constexpr std::array<TokenRule, 10> token_rules{{
    {"YYYY", TokenKind::year, Where::folder},
    {"MM", TokenKind::month, Where::folder},
    {"DD", TokenKind::day, Where::folder},
    {"YYYY-MM-DD", TokenKind::date, std::nullopt},
    {"YYYYMMDD", TokenKind::compact_date, Where::file_name},
    {"HHMMSS", TokenKind::time, Where::file_name},
    {"shoot", TokenKind::shoot, std::nullopt},
    {"camera", TokenKind::camera, std::nullopt},
    {"original", TokenKind::original, Where::file_name},
    {"seq", TokenKind::seq, Where::file_name},
}};

auto refuse(std::string message) {
  return fail(TemplateError{std::move(message)});
}

// Parsing

TemplateResult<Token> parse_token(std::string_view name, Where where) {
  // Starts from the default width, which "seq" without a number keeps. "seq:4" gives 4; "seq:" and
  // "seq:x" become 0 and are refused by the range.
  int width = Token{}.width;
  if (name.starts_with("seq:")) {
    width = text::parse_integer<int>(name.substr(4)).value_or(0);
    if (width < 1 || width > 8) return refuse("The sequence width must be 1 to 8");
    name = "seq";
  }
  const auto* rule = std::ranges::find(token_rules, name, &TokenRule::name);
  if (rule == token_rules.end()) return refuse(fmt::format("{{{}}} is not a token", name));
  // A token without a restriction is compared with `where` itself, and so passes.
  if (rule->only_in.value_or(where) != where) {
    return refuse(fmt::format("{{{}}} cannot be used in {}", name,
                              where == Where::folder ? "a folder layout" : "a file name"));
  }
  return Token{rule->kind, width};
}

TemplateResult<void> check_literal(std::string_view literal) {
  for (const char32_t point : unicode::code_points(literal)) {
    // Tested first, as the message below prints the character, which would not be readable here.
    if (unicode::is_control(point)) return refuse("A name cannot contain control characters");
    if (is_forbidden_in_name(point)) {
      return refuse(fmt::format("A name cannot contain {}", static_cast<char>(point)));
    }
  }
  return {};
}

// Each round takes the literal up to the next brace, then one token. "{YYYYMMDD}_{seq:3}" gives
// the date, the literal "_" and a sequence of width 3. An empty text gives no parts.
TemplateResult<Parts> parse_parts(std::string_view rest, Where where) {
  const auto unbalanced = refuse("A brace is not closed or not opened");
  Parts parts;
  while (!rest.empty()) {
    const std::string_view literal = rest.substr(0, rest.find_first_of("{}"));
    rest.remove_prefix(literal.size());
    if (rest.starts_with('}')) return unbalanced;
    TRY(check_literal(literal));
    if (!literal.empty()) parts.emplace_back(std::string(literal));
    if (rest.empty()) break;

    // Looks for either brace behind the opening one, so a nested brace as in "{shoot{seq}" is
    // refused and not taken as part of a name.
    const std::size_t end = rest.find_first_of("{}", 1);
    if (end == std::string_view::npos || rest[end] != '}') return unbalanced;
    parts.emplace_back(TRY(parse_token(rest.substr(1, end - 1), where)));
    rest.remove_prefix(end + 1);
  }
  return parts;
}

TemplateResult<std::string_view> trimmed(std::string_view typed) {
  // Measured as typed, so spaces at the ends count although they are then trimmed.
  if (unicode::length(typed) > max_template_length) return refuse("The template is too long");
  return unicode::trim(typed);
}

// Splits the template into one list of parts for each folder level. Backslashes count as
// separators, and an empty template or a single dot means no folders at all.
TemplateResult<std::vector<Parts>> parse_folders(std::string_view typed) {
  const std::string whole = text::replace_all(TRY(trimmed(typed)), "\\", "/");
  std::vector<Parts> levels;
  if (whole.empty() || whole == ".") return levels;
  // The second character is what tells a drive such as "C:". Taking it with `substr` also works
  // for a text of one character, where it is empty.
  if (whole[0] == '/' || whole[0] == '~' || whole.substr(1, 1) == ":") {
    return refuse("A layout cannot start at the top of a disk or a drive");
  }
  for (const std::string_view piece : text::split(whole, '/')) {
    const std::string_view level = unicode::trim(piece);
    if (level.empty()) return refuse("A folder name is empty");
    // Refuses any level made of dots alone, so "a/./b" and "a/.../b" fail as well as "a/../b".
    if (level.find_first_not_of('.') == std::string_view::npos) {
      return refuse("A layout cannot go up a folder with ..");
    }
    levels.push_back(TRY(parse_parts(level, Where::folder)));
  }
  return levels;
}

TemplateResult<Parts> parse_file_name(std::string_view typed) {
  const std::string_view name = TRY(trimmed(typed));
  if (name.contains('/') || name.contains('\\')) {
    return refuse("A file name cannot contain a folder separator");
  }
  return parse_parts(name, Where::file_name);
}

// Rendering

// A dot at either end of a name starts no extension.
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view name) {
  // The last dot splits, so "DSC.0001.RAF" gives "DSC.0001" and "RAF", while ".hidden" and "name."
  // are stems as a whole.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Dates come from `at`, which the caller chooses, but the time of day needs a real capture time
// and is empty without one. The sequence width is a minimum: 12345 at width 4 keeps all five
// digits.
std::string render_token(Token token, const NameFacts& facts, const CivilTime& at) {
  switch (token.kind) {
    case TokenKind::year: return fmt::format("{:04}", at.year);
    case TokenKind::month: return fmt::format("{:02}", at.month);
    case TokenKind::day: return fmt::format("{:02}", at.day);
    case TokenKind::date: return fmt::format("{:04}-{:02}-{:02}", at.year, at.month, at.day);
    case TokenKind::compact_date: return fmt::format("{:04}{:02}{:02}", at.year, at.month, at.day);
    case TokenKind::time:
      return facts.captured ? fmt::format("{:02}{:02}{:02}", at.hour, at.minute, at.second) : "";
    case TokenKind::shoot: return clean_value(unicode::trim(facts.shoot));
    case TokenKind::camera: return clean_value(unicode::trim(facts.camera));
    case TokenKind::original: return clean_value(stem_and_extension(facts.source_name).first);
    case TokenKind::seq: return fmt::format("{:0{}}", facts.sequence, token.width);
  }
  return {};
}

// A token without a value takes the separators at both ends with it.
std::string render_parts(const Parts& parts, const NameFacts& facts, const CivilTime& at) {
  std::string rendered;
  bool has_gap = false;
  for (const auto& part : parts) {
    const auto* token = std::get_if<Token>(&part);
    const std::string piece =
        token != nullptr ? render_token(*token, facts, at) : std::get<std::string>(part);
    has_gap = has_gap || piece.empty();
    rendered += piece;
  }
  // Without a shoot, "{shoot}_{original}" renders as "_DSC_0001" and is trimmed to "DSC_0001".
  // Separators inside the name stay, and when each token has a value, those typed at the ends stay
  // too. If nothing but separators is left, the result is empty, which callers handle.
  if (has_gap) {
    constexpr std::string_view separators = "_- ,.";
    rendered.erase(rendered.find_last_not_of(separators) + 1);
    rendered.erase(0, rendered.find_first_not_of(separators));
  }
  return rendered;
}

// Refuses a name of which nothing is left, so no empty component gets into a path.
TemplateResult<std::string> finished(std::string_view name, std::size_t max_bytes) {
  std::optional<std::string> safe = finish_name(name, max_bytes);
  if (!safe) return refuse("A name is empty once it is made safe");
  return std::move(*safe);
}

// The day and the capture time are the same moment, so folder and file name agree in the examples.
NameFacts sample_photo(CivilTime day = {2026, 3, 12}, bool is_jpeg = false) {
  const CivilTime taken{day.year, day.month, day.day, 14, 5, 9};
  return {is_jpeg ? "DSC_0001.JPG" : "DSC_0001.RAF",
          "Hunter Valley",
          "Nikon Z8",
          taken,
          1,
          taken,
          is_jpeg};
}

}  // namespace

std::string RelativePath::joined(std::string_view separator) const {
  std::vector<std::string> components = folders;
  components.push_back(file_name);
  return text::join(components, separator);
}

TemplateResult<Layout> Layout::compile(const LayoutSettings& settings) {
  Layout layout;
  layout.folders_ = TRY(parse_folders(settings.folder_template));
  layout.file_name_ = TRY(parse_file_name(settings.file_name_template));
  layout.split_raw_jpg_ = settings.split_raw_jpg;
  return layout;
}

TemplateResult<RelativePath> Layout::relative_path(const NameFacts& facts) const {
  RelativePath path;
  for (const Parts& level : folders_) {
    // Folders use the filing day, so photos taken after midnight stay with their shoot. An empty
    // level is left out: "{YYYY}/{shoot}" without a shoot gives just the year's folder.
    const std::string name = render_parts(level, facts, facts.day);
    if (!name.empty()) path.folders.push_back(TRY(finished(name, max_name_bytes)));
  }
  // Goes below all levels of the template, and is there even if the template has none.
  if (split_raw_jpg_) path.folders.emplace_back(facts.is_jpeg ? "JPG" : "RAW");
  path.file_name = TRY(file_name_for(facts));
  return path;
}

// The extension is the source's and never part of the template. Its bytes are set aside first, so
// a long name loses part of its stem and not its extension: with ".RAF", the stem may have four
// bytes less than the maximum.
TemplateResult<std::string> Layout::file_name_for(const NameFacts& facts) const {
  const auto [own_stem, own_extension] = stem_and_extension(facts.source_name);
  std::string ending = finish_extension(own_extension);
  if (!ending.empty()) ending.insert(0, ".");
  // Dated by the photo's own capture time, or by the filing day where that is unknown. An empty
  // result gives way to the source's own stem.
  const std::string stem = render_parts(file_name_, facts, facts.captured.value_or(facts.day));
  return TRY(finished(stem.empty() ? own_stem : stem, max_name_bytes - ending.size())) + ending;
}

TemplateResult<std::string> Layout::folder_example() const {
  return text::join(TRY(relative_path(sample_photo())).folders, " / ");
}

// With the split on and only raw files copied, the round for JPEG is passed over and one path is
// shown. With both kinds, two paths are joined, such as "2026 / RAW and 2026 / JPG".
TemplateResult<std::string> Layout::folder_example(const CivilTime& day, CopiedKinds kinds) const {
  // Without the split both kinds share their folders; a copy that brings neither shows both.
  const bool both = !split_raw_jpg_ || kinds.raw == kinds.jpeg;
  std::vector<std::string> examples;
  for (const bool is_jpeg : {false, true}) {
    // Without the split, a second round would only repeat the first path.
    if (!split_raw_jpg_ && is_jpeg) break;
    if (!both && is_jpeg != kinds.jpeg) continue;
    examples.push_back(text::join(TRY(relative_path(sample_photo(day, is_jpeg))).folders, " / "));
  }
  return text::join(examples, " and ");
}

TemplateResult<std::string> Layout::example() const {
  return TRY(relative_path(sample_photo())).joined(" / ");
}

}  // namespace vorlen::import
