#pragma once

#include "base/failure.h"
#include "base/json/codec.h"
#include "native/library/writer.h"

namespace vorlen::handoff {

// An error that reaches the interface as its bare code.
template <NamedEnum Code>
struct WireError {
  Code code;
  std::optional<Failure> cause;  // Reported in place of what `code` stands for.

  WireError(Code code, std::optional<Failure> cause = std::nullopt) : code(code), cause(cause) {}
  WireError(library::NoCatalog) : code(Code::no_catalog_open) {}
};

template <class Code>
Failure classify(const WireError<Code>& error) {
  return error.cause.value_or(classify(error.code));
}

}  // namespace vorlen::handoff

template <class Code>
struct vorlen::json::Codec<vorlen::handoff::WireError<Code>> {
  static Value write(const handoff::WireError<Code>& error) { return to_value(error.code); }
  static std::string typescript(TypeScript& types) { return Codec<Code>::typescript(types); }
};
