/*
 * Checks readback and fingerprint against hashes computed directly from the same contents, for
 * files around the 65536 bytes that the quick fingerprint covers, and then that a callback can
 * stop a readback.
 */
#include "files/digest.h"

#include <gtest/gtest.h>

#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

using testing::must;

TEST(Digest, AgreesWithTheFingerprintAtEverySize) {
  const testing::TempDir temp;
  Bytes buffer(10'000);  // Does not divide the fingerprint's length.
  for (const std::size_t size : {0, 1, 65535, 65536, 65537, 200'000}) {
    std::string contents(size, 0);
    // A period of 251 does not divide 65536, so bytes taken from a wrong offset would change the
    // hash.
    for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i % 251);
    const File file = must(open_path(temp.write("f", contents)));
    const Digest expected{blake3_hex(contents),
                          std::to_string(size) + ":" + blake3_hex(contents.substr(0, 65536)), size};
    EXPECT_EQ(must(readback(temp.dir(), "f", buffer)).digest, expected) << size;
    EXPECT_EQ(must(fingerprint(file, size)), expected.quick_fp);
  }
  const auto cancel = [](std::uint64_t read) {
    return IoResult<void>(fail(IoError{{}, std::to_string(read)}));
  };
  // The callback fails at its first call, which comes after one full buffer of 10000 bytes.
  EXPECT_EQ(testing::must_fail(readback(temp.dir(), "f", buffer, cancel)).message, "10000");
}

}  // namespace
}  // namespace vorlen::files
