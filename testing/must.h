#pragma once

#include <source_location>
#include <string>

#include "base/json/codec.h"
#include "base/result.h"

namespace vorlen::testing {

[[noreturn]] void throw_failure(const std::string& why, const std::source_location& where);

template <class E>
std::string describe_error(const E& error) {
  if constexpr (requires { std::string(error.message); }) {
    return std::string(error.message);
  } else if constexpr (requires { std::string(error.message()); }) {
    return std::string(error.message());
  } else if constexpr (requires { std::string(error); }) {
    return std::string(error);
  } else if constexpr (requires { json::Codec<E>::write(error); }) {
    return json::write(error);
  } else {
    return "an error";
  }
}

// The value of a result that has to be good; otherwise the test ends here and says why.
template <class T, class E>
T must(Result<T, E> result, std::source_location where = std::source_location::current()) {
  if (!result) throw_failure(describe_error(result.error()), where);
  return std::move(result).value();
}

template <class T>
T must(std::optional<T> value, std::source_location where = std::source_location::current()) {
  if (!value) throw_failure("no value", where);
  return std::move(*value);
}

// The error of a result that has to be bad.
template <class T, class E>
E must_fail(Result<T, E> result, std::source_location where = std::source_location::current()) {
  if (result) throw_failure("it succeeded", where);
  return std::move(result).error();
}

}  // namespace vorlen::testing
