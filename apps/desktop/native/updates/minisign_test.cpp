/*
 * Checks minisign decoding and verification against files signed by freshly made keys. The first
 * test starts from one good signature and varies the file, the signature or the key; the second
 * reads the decoded fields directly, including those of the older form that `verify` refuses.
 */
#include "native/updates/minisign.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "testing/minisign_tool.h"

namespace vorlen::minisign {
namespace {

using testing::MinisignKey;

// Replaces the trusted comment of a signature file.
std::string with_comment(const std::string& signature, std::string_view comment) {
  // `lines` holds views, so `line` must live until the join has copied it.
  std::vector<std::string_view> lines = text::split(signature, '\n');
  const std::string line = "trusted comment: " + std::string(comment);
  lines[2] = line;
  return text::join(lines, "\n");
}

TEST(Minisign, AcceptsOnlyTheKeysPrehashedSignatureOfTheExactFile) {
  const MinisignKey key;
  const MinisignKey stranger;
  const std::string file = "{\"schema\":1,\"messages\":[]}\n";
  const std::string signature = key.sign(file, "timestamp:1 file:messages.json");

  EXPECT_TRUE(verify(file, signature, key.public_file()));
  EXPECT_TRUE(verify(file, signature, key.public_line()));

  // The search for "three lines" starts before the final line feed, so it finds the one that ends
  // line three and cuts off the second signature. The last key has the right prefix, but its
  // base64 gives 2 bytes where 42 are needed.
  const struct {
    std::string name, file, signature, key;
  } refused[] = {
      {"one byte changed", "{\"schema\":1,\"messages\":[]} ", signature, key.public_file()},
      {"nothing signed", file, "", key.public_file()},
      {"another key's", file, stranger.sign(file), key.public_file()},
      {"checked with another key", file, signature, stranger.public_file()},
      {"the legacy form", file, key.sign(file, "published", true), key.public_file()},
      {"an altered comment", file, with_comment(signature, "timestamp:2 file:messages.json"),
       key.public_file()},
      {"three lines", file, signature.substr(0, signature.rfind('\n', signature.size() - 2)),
       key.public_file()},
      {"a key that is no key", file, signature, "untrusted comment: x\nRWQ=\n"},
  };
  for (const auto& entry : refused) {
    EXPECT_FALSE(verify(entry.file, entry.signature, entry.key)) << entry.name;
  }
}

TEST(Minisign, ReadsTheKeyIdAndAlgorithm) {
  const MinisignKey key;
  const std::optional<PublicKey> decoded = decode_public_key(key.public_file());
  ASSERT_TRUE(decoded);
  const std::optional<Signature> prehashed = decode_signature(key.sign("a"));
  const std::optional<Signature> legacy = decode_signature(key.sign("a", "c", true));
  ASSERT_TRUE(prehashed && legacy);
  EXPECT_TRUE(prehashed->prehashed);
  // The older form still decodes, which lets `verify` tell it apart by this flag.
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_EQ(prehashed->key_id, decoded->key_id);
  EXPECT_EQ(prehashed->trusted_comment, "published");
  EXPECT_EQ(legacy->trusted_comment, "c");
}

}  // namespace
}  // namespace vorlen::minisign
