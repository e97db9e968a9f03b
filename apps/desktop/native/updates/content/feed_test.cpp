/*
 * Checks how the feed is fetched, verified and cached, and how the history is loaded, against a
 * loopback server and a temporary folder. The Refresh fixture routes requests to its server,
 * publish signs documents with the fixture's key, and refresh_now asks for them with the matching
 * public key. A test can so change one thing, such as the document, the signature, the tag or the
 * file on disk, and see which ContentStep comes back. The history test needs no server.
 */
#include "native/updates/content/feed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/base64.h"
#include "base/text.h"
#include "native/net/http.h"
#include "testing/loopback_server.h"
#include "testing/minisign_tool.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::content {
namespace {

using testing::LoopbackServer;
using testing::must;

// Only the leading bytes matter to sniff, so neither constant has to be a real picture. The first
// passes as a PNG; a GIF is a format that sniff does not name.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string gif = "GIF89a pixels";

// Message 1 links to gif.png, which the server answers with GIF bytes in spite of the name.
// Priorities fall from 10 as i grows, so parse keeps this order and the first four images are 0 to
// 3.
std::string feed_of(int images) {
  std::vector<std::string> messages;
  for (int i = 0; i < images; ++i) {
    messages.push_back(fmt::format(
        R"({{"id":"m{}","kind":"notice","title":"T","body":"B","priority":{},"image":"https://cdn.vorlen.test/{}.png"}})",
        i, 10 - i, i == 1 ? "gif" : std::to_string(i)));
  }
  return R"({"schema":1,"messages":[)" + text::join(messages, ",") + "]}";
}

class Refresh : public ::testing::Test {
 protected:
  Refresh() { net::route_to_loopback(server.port(), server.authority()); }

  // Publishes a document under the feed's path, with its signature beside it.
  void publish(const std::string& document, std::string signature = "") {
    // An empty signature asks for a good one over this document; a test passes its own to have a
    // mismatch refused.
    if (signature.empty()) signature = key.sign(document);
    auto files = published.lock();
    (*files)["/content/k1/messages.json"] = {200, document, {{"ETag", "\"v1\""}}};
    (*files)["/content/k1/messages.json.sig"] = {200, signature, {}};
  }
  Result<std::optional<Adopted>, ContentStep> refresh_now(
      const std::optional<Envelope>& previous = std::nullopt) {
    return refresh(folder.path(), "updates.vorlen.test", key.public_line(), previous);
  }
  std::size_t requests_for(std::string_view path) const {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& request) { return request.path == path; });
  }

  testing::MinisignKey key;
  testing::TempDir folder;
  Guarded<std::map<std::string, LoopbackServer::Response>> published;
  // Declared after published, which its handler reads. Members are destroyed in reverse order, so
  // the server goes first.
  LoopbackServer server{[this](const LoopbackServer::Request& request) {
    // Any tag gets a 304, whatever its value, so a full answer shows that no tag was sent.
    if (request.path == "/content/k1/messages.json" && request.headers.contains("if-none-match")) {
      return LoopbackServer::Response{304, "", {}};
    }
    if (request.path.ends_with("gif.png")) return LoopbackServer::Response{200, gif, {}};
    if (request.host == "cdn.vorlen.test") return LoopbackServer::Response{200, png, {}};
    const auto files = published.lock();
    const auto found = files->find(request.path);
    return found != files->end() ? found->second : LoopbackServer::Response{404, "", {}};
  }};
};

TEST_F(Refresh, KeepsAVerifiedFeedWithUpToFourImages) {
  publish(feed_of(6));
  const Adopted adopted = *must(refresh_now());
  ASSERT_EQ(adopted.messages.size(), 6);
  EXPECT_EQ(adopted.envelope.etag, "\"v1\"");
  // The first four with images are taken; the second is a GIF and left out.
  std::set<std::string> keys;
  for (const auto& [key, image] : adopted.envelope.images) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{image_key("https://cdn.vorlen.test/0.png"),
                                         image_key("https://cdn.vorlen.test/2.png"),
                                         image_key("https://cdn.vorlen.test/3.png")}));
  EXPECT_EQ(adopted.envelope.images.begin()->second.mime, "image/png");
  // The GIF used up one of the four places although it was not kept, so the fifth image is not
  // requested.
  EXPECT_EQ(requests_for("/4.png"), 0);

  const Adopted cached = must(load_cache(folder.path(), key.public_line()));
  EXPECT_EQ(json::write(cached.messages), json::write(adopted.messages));

  // An unchanged feed costs one request and changes nothing.
  EXPECT_FALSE(must(refresh_now(adopted.envelope)).has_value());
  // Still the one request of the first refresh, since a 304 returns before the signature is
  // fetched.
  EXPECT_EQ(requests_for("/content/k1/messages.json.sig"), 1);
}

TEST_F(Refresh, ReusesCachedImagesAndAsksAgainWithoutAnUnusableEtag) {
  publish(feed_of(1));
  Envelope previous = must(refresh_now())->envelope;
  // One byte over the limit of 256, so refresh sends no tag and gets the whole feed. The image is
  // reused from the previous envelope, hence the single request for it.
  previous.etag = std::string(257, 'e');
  EXPECT_TRUE(must(refresh_now(previous)).has_value());
  EXPECT_EQ(requests_for("/0.png"), 1);
}

TEST_F(Refresh, RefusesWhatIsNotTheMakersFeed) {
  const testing::MinisignKey forger;
  const std::string feed = feed_of(1);
  // The added space leaves the JSON valid, so only the signature can refuse that document. Where
  // the signature is empty, publish makes a good one, so the schema or the length is what refuses
  // the feed.
  const struct {
    std::string name, document, signature;
    ContentStep step;
  } refused[] = {
      {"a forged signature", feed, forger.sign(feed), ContentStep::verify},
      {"a changed document", feed + " ", key.sign(feed), ContentStep::verify},
      {"a legacy signature", feed, key.sign(feed, "c", true), ContentStep::verify},
      {"no signature", feed, "nothing", ContentStep::verify},
      {"a signed document of schema 2", R"({"schema":2,"messages":[]})", "", ContentStep::parse},
      {"a feed too long", feed + std::string(262'145 - feed.size(), ' '), "", ContentStep::fetch},
  };
  for (const auto& entry : refused) {
    publish(entry.document, entry.signature);
    const auto result = refresh_now();
    ASSERT_FALSE(result) << entry.name;
    EXPECT_EQ(result.error(), entry.step) << entry.name;
  }
  // No refusal may leave a cache file behind. A document of exactly 262,144 bytes then passes,
  // where one byte more failed above; the trailing spaces do not change the JSON.
  EXPECT_FALSE(folder.exists("content-k1.json"));
  publish(feed + std::string(262'144 - feed.size(), ' '));
  EXPECT_TRUE(refresh_now());
}

TEST_F(Refresh, FollowsNoRedirectAndNeedsAFeedFor304) {
  published.lock()->emplace("/content/k1/messages.json",
                            LoopbackServer::Response{302, "", {{"Location", "/elsewhere"}}});
  EXPECT_EQ(refresh_now().error(), ContentStep::fetch);
  // The server answers the tag with 304 before it looks at published, so the 302 plays no part
  // here.
  const auto answer =
      refresh(folder.path(), "updates.vorlen.test", key.public_line(), Envelope{.etag = "\"v1\""});
  EXPECT_TRUE(answer && !*answer);  // 304 with a feed in hand.
}

TEST_F(Refresh, RefusesACacheThatWasChangedOnDisk) {
  publish(feed_of(1));
  ASSERT_TRUE(refresh_now());
  json::Value cache = must(json::parse(folder.read("content-k1.json")));
  Envelope envelope = must(json::from_value<Envelope>(cache));
  // Valid Base64 of a document one space longer, under the old signature, so loading gets as far
  // as the signature check. The empty object below is not an envelope and fails earlier.
  envelope.body = base64::encode(feed_of(1) + " ");
  folder.write("content-k1.json", json::write(envelope));
  EXPECT_EQ(load_cache(folder.path(), key.public_line()).error(), ContentStep::verify);
  folder.write("content-k1.json", "{}");
  EXPECT_EQ(load_cache(folder.path(), key.public_line()).error(), ContentStep::cache);
}

TEST(History, LoadsOnlyAValidFile) {
  const testing::TempDir folder;
  std::vector<std::string> many;
  // Runs up to 10,000 inclusive, which makes 10,001 ids, one more than max_history_ids.
  for (int i = 0; i <= 10'000; ++i) many.push_back(fmt::format("\"m{}\"", i));
  // Repeats collapse into two ids and an unknown member is ignored, while too many ids or a single
  // id of 65 characters empties the whole history.
  const struct {
    std::string contents;
    std::size_t seen;
  } cases[] = {
      {R"({"seen":["b","a","a"],"dismissed":["a"],"x":1})", 2},
      {R"({"seen":[)" + text::join(many, ",") + R"(],"dismissed":[]})", 0},
      {R"({"seen":[")" + std::string(65, 'i') + R"("],"dismissed":[]})", 0},
      {R"({"seen":[]})", 0},
  };
  for (const auto& entry : cases) {
    folder.write("content-history.json", entry.contents);
    EXPECT_EQ(history(folder.path()).seen.size(), entry.seen) << entry.contents.substr(0, 40);
  }
  // The sets sort the ids, so b and a are written as a and b.
  must(write_history(folder.path(), {{"b", "a"}, {"c"}}));
  EXPECT_EQ(folder.read("content-history.json"), R"({"seen":["a","b"],"dismissed":["c"]})");
}

}  // namespace
}  // namespace vorlen::content
