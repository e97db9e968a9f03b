/*
 * Runs `safe_relative_path` over a table of stored paths and expected answers, needing neither a
 * database nor files.
 */
#include "catalog/store/image_source.h"

#include <gtest/gtest.h>

namespace vorlen::catalog {
namespace {

TEST(SafeRelativePath, NeverLeavesItsRoot) {
  using namespace std::string_view_literals;
  // Without `windows_style` a backslash is an ordinary character, so "2024\\a.jpg" comes back
  // unchanged. The `sv` suffix keeps the text after the NUL, which a plain literal would lose when
  // it converts.
  const std::tuple<std::string_view, bool, std::optional<std::string>> cases[] = {
      {"/2024/a.jpg", false, "2024/a.jpg"},
      {"2024\\a.jpg", false, "2024\\a.jpg"},
      {"//2024/a.jpg", false, {}},
      {"2024/../../a.jpg", false, {}},
      {"2024/./a.jpg", false, {}},
      {"2024/", false, {}},
      {"/", false, {}},
      {"a\0b"sv, false, {}},
      {"\\2024\\COM0.jpg", true, "2024/COM0.jpg"},
      {"2024\\..\\a.jpg", true, {}},
      {"2024\\nul.jpg", true, {}},
      {"a.jpg.", true, {}},
      {"c:x", true, {}}};
  for (const auto& [stored, windows_style, safe] : cases) {
    EXPECT_EQ(safe_relative_path(stored, windows_style), safe) << stored;
  }
}

}  // namespace
}  // namespace vorlen::catalog
