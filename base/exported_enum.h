#pragma once

#include "base/named_enum.h"

// A `NAMED_ENUM` that the interface's bindings know under another name than the code does.
//
//   EXPORTED_ENUM(Appearance, "AppearanceDto", system, light, dark);
#define EXPORTED_ENUM(Type, exported_name, ...)                        \
  enum class Type : std::uint8_t { __VA_ARGS__ };                      \
  inline const ::vorlen::NameSet& name_set(Type) {                     \
    static const ::vorlen::NameSet names(exported_name, #__VA_ARGS__); \
    return names;                                                      \
  }                                                                    \
  static_assert(true)
