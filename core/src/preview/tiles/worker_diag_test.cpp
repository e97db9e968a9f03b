/*
 * Checks that a diagnostic survives the trip through its line, that the last marked line wins over
 * earlier ones and over noise, and that a malformed line reads as the default value.
 */
#include "preview/tiles/worker_diag.h"

#include <gtest/gtest.h>

namespace vorlen::preview::worker_diag {
namespace {

const Diagnostic disk_full{Reason::cache_error, CacheStep::tile_write, IoKind::storage_full, "28"};
const std::string disk_full_line =
    "vorlen-worker-diag v1 reason=cache_error step=tile_write kind=storage_full os=28";

TEST(WorkerDiag, TheLastLineOfItsKindIsRead) {
  EXPECT_EQ(format_diag(disk_full), disk_full_line);
  const std::string earlier = format_diag({.reason = Reason::panic, .os = "-1"});
  EXPECT_EQ(earlier, "vorlen-worker-diag v1 reason=panic step=unknown kind=unknown");
  EXPECT_EQ(parse_diag(earlier + "\n" + disk_full_line + "\nnoise\n"), disk_full);
  // `timeout` is no `Reason` and the kind is empty, so both read as `unknown`, yet the step is
  // kept.
  EXPECT_EQ(parse_diag("vorlen-worker-diag v1 reason=timeout step=evict kind="),
            Diagnostic{.step = CacheStep::evict});
}

TEST(WorkerDiag, ADamagedLineSaysNothing) {
  // With 3456 appended the `os` has six digits, one too many; 4096 line ends push the line wholly
  // out of the searched tail.
  for (const std::string& output :
       {disk_full_line + "3456", disk_full_line + " more", disk_full_line + std::string(4096, '\n'),
        std::string("vorlen-worker-diag v2 reason=panic step=other kind=other"), std::string()}) {
    EXPECT_EQ(parse_diag(output), Diagnostic()) << output;
  }
}

}  // namespace
}  // namespace vorlen::preview::worker_diag
