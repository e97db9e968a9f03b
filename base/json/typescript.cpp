/*
 * Builds the exported type declarations: declare records each name once with its definition, and
 * declarations joins them into one text.
 */
#include "base/json/typescript.h"

#include <fmt/core.h>

#include <stdexcept>

namespace vorlen::json {

std::string TypeScript::declare(std::string_view name, const void* identity,
                                const std::function<std::string()>& definition) {
  // Entered before it is defined, so that a type may refer to itself.
  const auto [entry, is_new] = declared_.try_emplace(std::string(name), Declaration{identity, {}});
  // Runs only for a new name. Meanwhile a nested call for the same type finds the entry and just
  // gets the name, which ends the recursion.
  if (is_new) entry->second.definition = definition();
  if (entry->second.identity != identity) {
    throw std::logic_error(fmt::format("two exported types are named {}; rename one", name));
  }
  return entry->first;
}

std::string TypeScript::declarations() const {
  std::string text;
  for (const auto& [name, declaration] : declared_) {
    if (const auto doc = docs_.find(name); doc != docs_.end())
      text += "/** " + doc->second + " */\n";
    text += fmt::format("export type {} = {};\n", name, declaration.definition);
  }
  return text;
}

}  // namespace vorlen::json
