/*
 * Visits the members of a struct without naming them. The compiler first counts them by trying
 * ever longer initializer lists, then a structured binding with that many names hands each one to
 * the visitor. Everything but the visits themselves is settled at compile time.
 */
#pragma once

#include <cstddef>
#include <type_traits>

namespace vorlen {
namespace detail {

// Stands in for a member of whatever type the struct wants. It is converted only inside a
// `requires` expression, which is never run, so the operator needs no body.
struct AnyMember {
  template <class T>
  operator T() const;
};

// Adds one initializer at a time until the struct refuses another. With two `int` members, one and
// two are accepted and three are not, so the answer is 2. A built-in array is counted by its
// elements, which then does not match the binding below.
template <class Struct, class... Members>
consteval std::size_t member_count() {
  if constexpr (requires { Struct{Members()..., AnyMember()}; }) {
    return member_count<Struct, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

}  // namespace detail

// Calls `visit` on each member of a plain struct without base classes, in declaration order.
template <class Struct, class Visit>
void for_each_member(Struct& record, Visit visit) {
  constexpr std::size_t count = detail::member_count<Struct>();
  // Each count needs its own line below. Without this check, a struct of 33 members would match
  // none of them and silently be skipped.
  static_assert(count >= 1 && count <= 32);
  // The comma fold runs from left to right, which gives the declaration order. The members are
  // references, so `visit` can change `record` unless it is const.
  const auto visit_all = [&](auto&... members) { (visit(members), ...); };
// `count` depends on the template's types, so branches for other counts are discarded without
// being instantiated; their bindings would have the wrong number of names.
#define VORLEN_VISIT_MEMBERS(n, ...) \
  if constexpr (count == (n)) {      \
    auto& [__VA_ARGS__] = record;    \
    visit_all(__VA_ARGS__);          \
  }
  // clang-format off
  VORLEN_VISIT_MEMBERS(1, a)
  VORLEN_VISIT_MEMBERS(2, a, b)
  VORLEN_VISIT_MEMBERS(3, a, b, c)
  VORLEN_VISIT_MEMBERS(4, a, b, c, d)
  VORLEN_VISIT_MEMBERS(5, a, b, c, d, e)
  VORLEN_VISIT_MEMBERS(6, a, b, c, d, e, f)
  VORLEN_VISIT_MEMBERS(7, a, b, c, d, e, f, g)
  VORLEN_VISIT_MEMBERS(8, a, b, c, d, e, f, g, h)
  VORLEN_VISIT_MEMBERS(9, a, b, c, d, e, f, g, h, i)
  VORLEN_VISIT_MEMBERS(10, a, b, c, d, e, f, g, h, i, j)
  VORLEN_VISIT_MEMBERS(11, a, b, c, d, e, f, g, h, i, j, k)
  VORLEN_VISIT_MEMBERS(12, a, b, c, d, e, f, g, h, i, j, k, l)
  VORLEN_VISIT_MEMBERS(13, a, b, c, d, e, f, g, h, i, j, k, l, m)
  VORLEN_VISIT_MEMBERS(14, a, b, c, d, e, f, g, h, i, j, k, l, m, n)
  VORLEN_VISIT_MEMBERS(15, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o)
  VORLEN_VISIT_MEMBERS(16, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)
  VORLEN_VISIT_MEMBERS(17, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q)
  VORLEN_VISIT_MEMBERS(18, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r)
  VORLEN_VISIT_MEMBERS(19, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s)
  VORLEN_VISIT_MEMBERS(20, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t)
  VORLEN_VISIT_MEMBERS(21, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u)
  VORLEN_VISIT_MEMBERS(22, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v)
  VORLEN_VISIT_MEMBERS(23, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w)
  VORLEN_VISIT_MEMBERS(24, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x)
  VORLEN_VISIT_MEMBERS(25, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y)
  VORLEN_VISIT_MEMBERS(26, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z)
  VORLEN_VISIT_MEMBERS(27, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, aa)
  VORLEN_VISIT_MEMBERS(28, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, aa, ab)
  VORLEN_VISIT_MEMBERS(29, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, aa, ab, ac)
  VORLEN_VISIT_MEMBERS(30, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, aa, ab, ac, ad)
  VORLEN_VISIT_MEMBERS(31, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, aa, ab, ac, ad, ae)
  VORLEN_VISIT_MEMBERS(32, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, aa, ab, ac, ad, ae, af)
  // clang-format on
#undef VORLEN_VISIT_MEMBERS
}

}  // namespace vorlen
