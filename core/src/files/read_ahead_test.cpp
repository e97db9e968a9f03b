/*
 * Runs the reader against real temporary files, with an interceptor standing in for a broken or a
 * slow disk. Both tests wait by polling, then take the file back and compare the whole of it, once
 * the interceptor is gone, so that this last read meets no injected failure or delay.
 */
#include "files/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files/interceptor.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

using testing::must;

constexpr std::uint64_t chunk = ReadAhead::chunk_bytes;

// Whether `done` comes true within a time that no sound run needs.
template <class Done>
bool soon(const Done& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string text_of(const File& file) {
  return std::string(ByteView(must(file.read_all())).text());
}

// The cycle of 251 does not divide the chunk size, so the same offset in two neighbouring chunks
// holds different bytes and a mixed-up chunk would show.
std::string contents_of(std::size_t size) {
  std::string contents(size, 0);
  for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i % 251);
  return contents;
}

TEST(ReadAhead, EndsAtItsBoundTheFilesEndOrAReadThatFailsAndHandsBackTheFile) {
  const testing::TempDir temp;
  const std::string contents = contents_of(3 * chunk + 100);
  const Path path = temp.write("f", contents);
  struct Case {
    std::uint64_t bound;
    bool reads_fail;
    std::uint64_t read;
  };
  for (const auto& [bound, reads_fail, read] : {
           // Ends at the bound, half-way through the second chunk: the last read asks for 524288
           // bytes, not for 1048576.
           Case{chunk + chunk / 2, false, chunk + chunk / 2},
           Case{64 * chunk, false, 3 * chunk + 100},
           Case{64 * chunk, true, 0},
       }) {
    std::optional<Interceptor> failing;
    if (reads_fail) {
      failing.emplace([](const DiskCall& call) -> IoResult<void> {
        if (call.op == DiskOp::read) return fail(IoError{IoErrorKind::other, "unreadable"});
        return {};
      });
    }
    // The interceptor has to be in place by now, as the thread starts reading inside the
    // constructor.
    ReadAhead ahead(must(open_path(path)), bound);
    ASSERT_TRUE(soon([&] { return ahead.ended(); })) << bound;
    EXPECT_EQ(ahead.bytes_read(), read) << bound;
    failing.reset();
    const File file = std::move(ahead).take();
    EXPECT_EQ(text_of(file), contents);
  }
}

TEST(ReadAhead, StopsWithinAChunkOnceTakenFromASlowDisk) {
  const testing::TempDir temp;
  const std::string contents = contents_of(16 * chunk);
  const Path path = temp.write("f", contents);
  std::atomic<int> reads = 0;
  std::optional<Interceptor> slow(std::in_place, [&](const DiskCall& call) -> IoResult<void> {
    if (call.op == DiskOp::read) {
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  });
  ReadAhead ahead(must(open_path(path)), 64 * chunk);
  ASSERT_TRUE(soon([&] { return reads > 0; }));
  const File file = std::move(ahead).take();
  EXPECT_FALSE(ahead.ended());
  // The request is looked at only between reads, so the read under way when it arrives is still
  // finished and counted.
  EXPECT_LE(ahead.bytes_read(), 2 * chunk);
  slow.reset();
  EXPECT_EQ(text_of(file), contents);
}

}  // namespace
}  // namespace vorlen::files
