#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace vorlen::telemetry::payload_privacy {

// The allow-list: every word that the program itself puts into a report. Native frames travel as
// addresses, so the only names of functions and files here are the interface's.
class Symbols {
 public:
  // `interface_symbols` is the build's "telemetry-symbols.json"; a program without a page has none.
  explicit Symbols(std::string_view interface_symbols = {});

  bool is_listed(std::string_view text) const;
  bool is_symbol(std::string_view text) const { return symbols_.contains(text); }

  // An error's class name if it is one of ours or the script engine's, and otherwise "Error".
  std::string constructor(std::string_view name) const;
  // A package's name if we are built from it, and otherwise "<external>".
  std::string package(std::string_view name) const;
  // The name of one of our source files or of the script bundle; nothing for any other file.
  std::optional<std::string> own_file(std::string_view file) const;
  std::optional<std::string> debug_id(const std::string& asset) const;

 private:
  using Words = std::set<std::string, std::less<>>;

  Words catalogue_;
  Words symbols_;
  Words files_;
  Words packages_;
  std::map<std::string, std::string> debug_ids_;
};

}  // namespace vorlen::telemetry::payload_privacy
