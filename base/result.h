#pragma once

#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlen {

// The error side of a `Result`: `return fail(LeaseError::held());`.
template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

// A value or the reason why there is none. It cannot be dropped by accident; write `(void)` where
// a failure really does not matter.
template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;

  // The same result with its error passed through `convert`.
  template <class Convert>
  auto map_error(
      Convert&& convert) && -> Result<T, std::decay_t<std::invoke_result_t<Convert, E>>> {
    if (!this->has_value()) return fail(convert(std::move(*this).error()));
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(**this);
    }
  }

  // The same result with `error` in place of whatever went wrong.
  template <class Other>
  Result<T, Other> or_error(Other error) && {
    return std::move(*this).map_error([&](const E&) { return std::move(error); });
  }

  // The value, for callers that do not care why it is missing.
  auto ok() && requires(!std::is_void_v<T>) {
    return this->has_value() ? std::optional<T>(std::move(**this)) : std::optional<T>();
  }
};

}  // namespace vorlen

// Gives the value of a `Result`, or returns its error from the enclosing function, whose own error
// type must be constructible from it.
#define TRY(...)                                                               \
  ({                                                                           \
    auto tried_ = (__VA_ARGS__);                                               \
    if (!tried_.has_value()) return ::vorlen::fail(std::move(tried_).error()); \
    std::move(tried_).value();                                                 \
  })
