#pragma once

// `VORLEN_FOR_EACH(M, a, b)` expands to `M(a) M(b)`, for lists of up to some 80 entries.
// `VORLEN_FOR_MANY` takes some 300 and is slower to compile.
#define VORLEN_FOR_EACH(macro, ...) \
  __VA_OPT__(VORLEN_RESCAN_64(VORLEN_EACH_STEP(macro, __VA_ARGS__)))
#define VORLEN_FOR_MANY(macro, ...) \
  __VA_OPT__(VORLEN_RESCAN_256(VORLEN_EACH_STEP(macro, __VA_ARGS__)))

// Gives a list entry as bare arguments, whether it was written `a` or `(a, b)`.
#define VORLEN_UNWRAP(entry) VORLEN_UNWRAP_JOIN(VORLEN_UNWRAP_MARK entry)
#define VORLEN_APPLY(macro, ...) macro(__VA_ARGS__)

#define VORLEN_UNWRAP_MARK(...) VORLEN_UNWRAP_MARK __VA_ARGS__
#define VORLEN_UNWRAP_JOIN(...) VORLEN_UNWRAP_PASTE(__VA_ARGS__)
#define VORLEN_UNWRAP_PASTE(...) VORLEN_DROP_##__VA_ARGS__
#define VORLEN_DROP_VORLEN_UNWRAP_MARK

#define VORLEN_EACH_STEP(macro, first, ...) \
  macro(first) __VA_OPT__(VORLEN_EACH_AGAIN VORLEN_PARENS(macro, __VA_ARGS__))
#define VORLEN_EACH_AGAIN() VORLEN_EACH_STEP
#define VORLEN_PARENS ()

#define VORLEN_RESCAN_256(...) \
  VORLEN_RESCAN_64(VORLEN_RESCAN_64(VORLEN_RESCAN_64(VORLEN_RESCAN_64(__VA_ARGS__))))
#define VORLEN_RESCAN_64(...) \
  VORLEN_RESCAN_16(VORLEN_RESCAN_16(VORLEN_RESCAN_16(VORLEN_RESCAN_16(__VA_ARGS__))))
#define VORLEN_RESCAN_16(...) \
  VORLEN_RESCAN_4(VORLEN_RESCAN_4(VORLEN_RESCAN_4(VORLEN_RESCAN_4(__VA_ARGS__))))
#define VORLEN_RESCAN_4(...) VORLEN_RESCAN(VORLEN_RESCAN(VORLEN_RESCAN(VORLEN_RESCAN(__VA_ARGS__))))
#define VORLEN_RESCAN(...) __VA_ARGS__
