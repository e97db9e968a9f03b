/*
 * Checks the parser through its public entry alone, by flattening each result into one string that
 * is compared with a table of inputs and expected outlines.
 */
#include "catalog/search/language.h"

#include <gtest/gtest.h>

namespace vorlen::catalog::search {
namespace {

// The terms, the date and the notices, or the words of the refusal.
std::string outline(const std::string& text) {
  const auto query = parse(text, 0);
  // A refusal yields only its words, so each failing case also pins which check refused it.
  if (!query) return query.error().detail;
  std::string all;
  for (const TextTerm& term : query->terms) {
    // The brackets show where a value begins and ends; whether it was a phrase is not shown.
    all += std::string(name_of(term.field)) + "[" + term.value + "]";
  }
  // The date follows all terms and precedes the notices, wherever it was typed; an open end
  // appears as null.
  if (query->date) all += json::write(*query->date);
  for (const std::string& hint : query->hints) all += hint;
  return all;
}

std::string repeated(const std::string& text, int times) {
  return times == 0 ? "" : text + repeated(text, times - 1);
}

TEST(SearchLanguage, ReadsTermsAndDatesOrSaysWhyNot) {
  // The limit cases stay clear of one another: nine `after:` words take 153 characters and add no
  // terms, so only the predicate limit can refuse them. The 512 accented letters pass because
  // characters are counted, not bytes.
  const std::pair<std::string, std::string> cases[] = {
      {" \"\" ", ""},
      {"A\u00a0b\\c", "any[A]any[b\\c]"},
      {R"(fi"le:a b" "file:x" lens:a:b "\"\\")", R"(file[a b]any[file:x]lens[a:b]any["\])"},
      {"any:x 12:30", "any[any:x]any[12:30]Unknown field any: searched literally"},
      {"date:2024-02 after:2024-02-10", R"({"range":{"from":"2024-02-10","to":"2024-02-29"}})"},
      {"after:2024-01-01", R"({"range":{"from":"2024-01-01","to":null}})"},
      {"date:unknown", R"("unknown")"},
      {repeated("é", 512), "any[" + repeated("é", 512) + "]"},
      {repeated("é", 513), "query exceeds 512 characters"},
      {R"("a\")", "unclosed quote"},
      {R"("a\b")", "invalid phrase escape"},
      {"file:\"\"", "empty field predicate"},
      {"date:2023-02-29", "invalid date"},
      {"date:0000-01", "invalid date"},
      {"after:2024-01-01 date:unknown", "duplicate date predicate"},
      {"date:unknown after:2024-01-01", "date:unknown cannot have a range"},
      {"after:2024-05-10 before:2024-05-01", "date range is reversed"},
      {repeated("a ", 33), "too many terms"},
      {repeated("after:2024-01-01 ", 9), "too many structured predicates"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outline(text), expected) << text;
}

}  // namespace
}  // namespace vorlen::catalog::search
