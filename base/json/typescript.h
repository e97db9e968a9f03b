#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vorlen::json {

// Collects the TypeScript declarations of the types that cross to the interface.
class TypeScript {
 public:
  // Whether the types described from now on are only ever sent by the interface. Their optional
  // keys may then be left out, whereas what we write always has every key.
  void set_input_only(bool input_only) { input_only_ = input_only; }
  bool input_only() const { return input_only_; }

  // Declares a type on first sight and answers its name. `identity` is any address that stands for
  // the C++ type: two types under one name are a defect.
  std::string declare(std::string_view name, const void* identity,
                      const std::function<std::string()>& definition);

  // Gives the type of that name a doc comment.
  void document(std::string_view name, std::string_view text) { docs_.emplace(name, text); }
  bool declares(std::string_view name) const { return declared_.contains(std::string(name)); }

  // Every `export type`, in order of name.
  std::string declarations() const;

 private:
  struct Declaration {
    const void* identity;
    std::string definition;
  };

  std::map<std::string, Declaration> declared_;
  std::map<std::string, std::string> docs_;
  bool input_only_ = false;
};

}  // namespace vorlen::json
