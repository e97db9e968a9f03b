/*
 * Turns search text into a descriptor in one pass over its code points: `parse` checks the length,
 * cuts tokens off the front and hands each non-empty one to a `Parser`, which writes straight into
 * the descriptor. The first refusal ends the parse and is returned instead of the descriptor.
 * `finish` has to follow the last token, because the two ends of a date range may arrive in either
 * order.
 */
#include "catalog/search/language.h"

#include <algorithm>

#include "base/civil_time.h"
#include "base/text.h"
#include "base/unicode.h"

namespace vorlen::catalog::search {
namespace {

// Field terms and date words count together towards this; plain terms do not.
constexpr int max_predicates = 8;

auto refuse(std::string why) {
  return fail(SearchError::invalid(std::move(why)));
}

struct Token {
  std::string text;
  bool phrase = false;
  bool literal = false;  // It began with a quote, so it names no field.
};

// Takes one token off the front of `rest`, which must not be empty. White space gives an empty one.
Searched<Token> take_token(std::u32string_view& rest) {
  const auto take = [&] {
    const char32_t first = rest.front();
    rest.remove_prefix(1);
    return first;
  };
  // Only a quote at the very start makes a token literal: `"file:x"` is plain text, while `file:"a
  // b"` still names a field.
  Token token{.literal = rest.starts_with(U'"')};
  std::u32string collected;
  bool quoted = false;
  while (!rest.empty()) {
    const char32_t next = take();
    // The white space that ends a token is consumed with it, so the caller's loop always moves on.
    if (!quoted && unicode::is_whitespace(next)) break;
    if (next == U'"') {
      quoted = !quoted;
      token.phrase = true;
    } else if (quoted && next == U'\\') {
      // A backslash escapes only inside quotes, and only a quote or another backslash; elsewhere
      // it is an ordinary character.
      if (!rest.starts_with(U'"') && !rest.starts_with(U'\\'))
        return refuse("invalid phrase escape");
      collected += take();
    } else {
      collected += next;
    }
  }
  if (quoted) return refuse("unclosed quote");
  token.text = unicode::from_code_points(collected);
  return token;
}

// The days of a month ("2024-05"), or one day.
Searched<DayRange> date_interval(const std::string& value) {
  if (exact_day(value)) return DayRange{value, value};
  // Longest month first: for "2024-02", days 31 and 30 do not exist, so the range ends at
  // "2024-02-29".
  for (const char* last : {"-31", "-30", "-29", "-28"}) {
    if (exact_day(value + last)) return DayRange{value + "-01", value + last};
  }
  return refuse("invalid date");
}

class Parser {
 public:
  explicit Parser(QueryDescriptor& query) : query_(query) {}

  Searched<void> add(const Token& token) {
    // The first colon splits, so `lens:a:b` looks for "a:b" in the field lens.
    const std::size_t colon = token.literal ? std::string::npos : token.text.find(':');
    if (colon == std::string::npos) return add_term({Field::any, token.text, token.phrase});
    const std::string name = token.text.substr(0, colon);
    const std::string value = token.text.substr(colon + 1);
    if (name == "date") return set_date(value);
    if (name == "after") return set_end(&DayRange::from, value);
    if (name == "before") return set_end(&DayRange::to, value);
    // `Field::any` stands for "no such field" here, so a typed `any:x` is searched literally too.
    if (const Field field = from_name<Field>(name).value_or(Field::any); field != Field::any) {
      if (value.empty()) return refuse("empty field predicate");
      ++predicates_;
      return add_term({field, value, token.phrase});
    }
    // A name with other characters, as in `12:30`, is searched literally without a notice.
    if (std::ranges::all_of(name, text::is_alpha)) {
      query_.hints.push_back("Unknown field " + name + ": searched literally");
    }
    return add_term({Field::any, token.text, token.phrase});
  }

  Searched<void> finish() const {
    // Date words raise the count without checking it, so the limits are tested once more here.
    TRY(check_limits());
    const DayRange* days = range();
    // Days have a fixed width, so they compare correctly as text. A missing `from` sorts before
    // any day and passes.
    if (days != nullptr && days->to && days->from > days->to)
      return refuse("date range is reversed");
    return {};
  }

 private:
  DayRange* range() const { return query_.date ? std::get_if<DayRange>(&*query_.date) : nullptr; }

  Searched<void> check_limits() const {
    if (query_.terms.size() > max_terms) return refuse("too many terms");
    if (predicates_ > max_predicates) return refuse("too many structured predicates");
    return {};
  }

  Searched<void> add_term(TextTerm term) {
    query_.terms.push_back(std::move(term));
    return check_limits();
  }

  Searched<void> set_date(const std::string& value) {
    if (query_.date) return refuse("duplicate date predicate");
    query_.date = Undated{};
    if (value != "unknown") query_.date = TRY(date_interval(value));
    ++predicates_;
    return {};
  }

  Searched<void> set_end(std::optional<std::string> DayRange::* end, const std::string& day) {
    TRY(exact_day(day));
    // An end given after `date:2024-02` replaces that end of the month and keeps the other.
    if (!query_.date) query_.date = DayRange{};
    DayRange* days = range();
    if (days == nullptr) return refuse("date:unknown cannot have a range");
    days->*end = day;
    ++predicates_;
    return {};
  }

  QueryDescriptor& query_;
  int predicates_ = 0;
};

}  // namespace

Searched<void> check_length(std::string_view text) {
  if (unicode::length(text) > max_text_length) return refuse("query exceeds 512 characters");
  return {};
}

Searched<std::int64_t> exact_day(std::string_view day) {
  // `equal` also compares lengths, so the fixed offsets below stay within the day.
  const auto fits = [](char c, char shape) { return shape == '-' ? c == '-' : text::is_digit(c); };
  if (!std::ranges::equal(day, std::string_view("YYYY-MM-DD"), fits)) return refuse("invalid date");
  const auto number = [&](std::size_t at, std::size_t digits) {
    return text::parse_integer<int>(day.substr(at, digits)).value_or(0);
  };
  const CivilTime midnight{number(0, 4), number(5, 2), number(8, 2)};
  const std::optional<std::int64_t> seconds = midnight.to_seconds();
  if (!seconds || midnight.year == 0) return refuse("invalid date");
  return *seconds;
}

Searched<QueryDescriptor> parse(std::string_view text, std::int64_t catalog_revision) {
  TRY(check_length(text));
  QueryDescriptor query{.text = std::string(text), .catalog_revision = catalog_revision};
  Parser parser(query);
  const std::u32string points = unicode::code_points(text);
  for (std::u32string_view rest = points; !rest.empty();) {
    const Token token = TRY(take_token(rest));
    // Runs of white space and a bare `""` give empty tokens, which add no term.
    if (!token.text.empty()) TRY(parser.add(token));
  }
  TRY(parser.finish());
  return query;
}

}  // namespace vorlen::catalog::search
