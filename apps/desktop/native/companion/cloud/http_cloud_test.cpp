#include "native/companion/cloud/http_cloud.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/hash.h"
#include "base/scope_exit.h"
#include "base/uuid.h"
#include "testing/cloud_stand_in.h"
#include "testing/companion_fakes.h"
#include "testing/fake_clock.h"
#include "testing/memory_keyring.h"
#include "testing/must.h"

namespace vorlen::companion_cloud {
namespace {

using catalog::companion_job::Delivery;
using companion_auth::Credential;
using companion_auth::SignedIn;
using testing::CloudStandIn;
using testing::FakeIdentity;
using testing::LoopbackServer;
using testing::MemoryKeyring;
using testing::must;
using testing::must_fail;

// In Unix seconds, like every expiry here. It must stay beyond the fake clock's time, or the
// sign-ins and credentials made with it would count as ended.
constexpr std::int64_t far_future = 4'000'000'000;

// An operation as JSON, as either side writes it. The id joins device and `ord`, so `op("phone",
// 3, ...)` is "phone:3"; sending the same pair again is a repeat, not a new operation.
json::Value op(std::string_view device, int ord, std::string_view record, std::string_view field,
               std::string_view value, std::int64_t wall, std::string_view kind = "set") {
  const std::string id = std::string(device) + ":" + std::to_string(ord);
  return json::Object{{"id", id},       {"device", device}, {"ord", ord},     {"record", record},
                      {"field", field}, {"kind", kind},     {"value", value}, {"base", nullptr},
                      {"wall", wall},   {"count", 0}};
}

// The order of the members counts: the server takes its handler from `stand_in` and the vault its
// keyring from `secrets`, so each must be declared after what it uses.
class Cloud : public ::testing::Test {
 protected:
  Cloud() {
    net::route_to_loopback(server.port(), server.authority());
    must(companion_auth::write(vault, "user-1", credential(far_future)));
  }

  Credential credential(std::int64_t expires_at) {
    return {1, "user-1", Secret(ByteView(stand_in.access_token("user-1"))),
            static_cast<std::uint64_t>(expires_at), Secret(ByteView("refresh"))};
  }

  // Each call makes a new client with nothing remembered. It takes `session_end` as it is at that
  // moment, so a test sets that first. Generation 7 and "user-1" match the sign-in that `identity`
  // starts with.
  std::unique_ptr<HttpCloud> client() {
    const bridge::BuildSettings settings = must(bridge::BuildSettings::load(stand_in.settings()));
    return must(HttpCloud::create(
        {base(settings), identity, companion_auth::config(settings), vault, &clock},
        {7, "user-1", session_end}));
  }

  // Compared before and after a call, this shows whether the client refused by itself or asked the
  // cloud.
  std::size_t requests() const { return server.requests().size(); }

  CloudStandIn stand_in;
  LoopbackServer server{stand_in.handler()};
  testing::FakeClock clock{1'800'000'000'000};
  std::int64_t session_end = far_future;  // Of the desktop session that clients are made for.
  // Shared with the clients, so that a test can change who is signed in under a client that
  // already exists.
  std::shared_ptr<FakeIdentity> identity =
      std::make_shared<FakeIdentity>(SignedIn{7, "user-1", far_future});
  std::shared_ptr<MemoryKeyring> secrets = std::make_shared<MemoryKeyring>();
  companion_auth::Vault vault{secrets, "test.companion"};
  const std::string library = Uuid::v4().text();
};

TEST_F(Cloud, SpeaksOnlyForTheSignInItWasMadeFor) {
  auto cloud = client();
  must(cloud->ensure_library(library));
  const LoopbackServer::Request first = server.requests().back();
  EXPECT_EQ(first.method, "PUT");
  EXPECT_EQ(first.path, "/api/v2/libraries/" + library);
  EXPECT_EQ(first.headers.at("x-vorlen-client-kind"), "mac");
  EXPECT_EQ(first.headers.at("x-vorlen-client-platform"), "macos");
  EXPECT_FALSE(first.headers.contains("x-vorlen-device"));

  // Nobody, then a later sign-in of the same account, then another account under the same
  // generation: generation and user must both match.
  for (const std::optional<SignedIn>& other :
       {std::optional<SignedIn>(), std::optional(SignedIn{8, "user-1", far_future}),
        std::optional(SignedIn{7, "user-2", far_future})}) {
    identity->set(other);
    const std::size_t before = requests();
    EXPECT_EQ(must_fail(cloud->usage()), CloudFailure::signed_out);
    EXPECT_EQ(requests(), before);
  }
  // The refusal is not remembered: the same client speaks again once its own sign-in is back.
  identity->set(SignedIn{7, "user-1", far_future});
  EXPECT_EQ(must(cloud->usage()).second, 1 << 30);
  // Nor for a desktop session that ends within the half-minute, until it is read again renewed.
  session_end = clock.unix_seconds() + 30;
  // Exactly 30 seconds are left, which is already too few.
  auto ending = client();
  const std::size_t before = requests();
  EXPECT_EQ(must_fail(ending->usage()), CloudFailure::signed_out);
  EXPECT_EQ(requests(), before);
  ending->renew(far_future);
  EXPECT_EQ(must(ending->usage()).second, 1 << 30);

  stand_in.revoke_all();
  EXPECT_EQ(must_fail(cloud->usage()), CloudFailure::signed_out);  // 401, then a refused refresh.
  // Written anew with only a minute to run. After the failure the keyring must hold no credential
  // of this user.
  must(companion_auth::write(vault, "user-1", credential(clock.unix_seconds() + 60)));
  EXPECT_EQ(must_fail(cloud->usage()), CloudFailure::signed_out);
  EXPECT_FALSE(secrets->get("companion-user-1"));
}

TEST_F(Cloud, PutsNothingButIdsAndHashesIntoItsPaths) {
  auto cloud = client();
  const std::string hash(64, 'a');
  const std::size_t before = requests();
  // Paths that climb out of the library, a text that is no id, and the empty text.
  for (const std::string& bad :
       {std::string("../usage"), library + "/../..", std::string("x"), std::string()}) {
    EXPECT_EQ(must_fail(cloud->ensure_library(bad)), CloudFailure::rejected);
    EXPECT_EQ(must_fail(cloud->pull(bad, "d", 0)), CloudFailure::rejected);
    EXPECT_EQ(must_fail(cloud->download_blob(bad, RenditionKind::thumb, hash, 10)),
              CloudFailure::rejected);
    EXPECT_EQ(must_fail(cloud->original(bad, hash, [](ByteView) { return true; })),
              CloudFailure::rejected);
  }
  // A climbing path, upper-case digits, and one digit too few.
  for (const std::string& bad :
       {std::string("../../usage"), std::string(64, 'A'), std::string(63, 'a')}) {
    EXPECT_EQ(must_fail(cloud->download_blob(library, RenditionKind::thumb, bad, 10)),
              CloudFailure::rejected);
    EXPECT_EQ(must_fail(cloud->upload(library, RenditionKind::preview, bad, "x")),
              CloudFailure::rejected);
    EXPECT_EQ(must_fail(cloud->delete_(library, RenditionKind::preview, bad)),
              CloudFailure::rejected);
  }
  // A cursor to go on after is refused without the `at` that belongs to it.
  EXPECT_EQ(must_fail(cloud->cards_snapshot_page(library, "shoot", std::nullopt)),
            CloudFailure::rejected);
  // One more than the hundred that a call may name.
  EXPECT_EQ(must_fail(cloud->mark_placement(library, std::vector<std::string>(101, hash))),
            CloudFailure::rejected);
  EXPECT_EQ(requests(), before);
}

TEST_F(Cloud, RemembersWhatTheCloudConfirmed) {
  auto cloud = client();
  must(cloud->ensure_library(library));
  must(cloud->ensure_library(library));
  cloud->name_library = true;
  must(cloud->ensure_library(library));
  must(cloud->ensure_library(library));
  must(cloud->register_device(library, "mac-1"));
  must(cloud->register_device(library, "mac-1"));
  // One request for the library without a name and one with it, as turning `name_library` on makes
  // the earlier confirmation insufficient. The other two come from registering the device; the
  // repeats add none.
  EXPECT_EQ(requests(), 4u);
  EXPECT_EQ(server.requests()[1].body.empty(), false);  // Named after this computer.
  EXPECT_EQ(server.requests()[2].body, R"({"device":"mac-1","kind":"mac"})");

  const std::vector<std::string> shoots{"s1", "s2"};
  must(cloud->subscribe(library, "mac-1", shoots, 0));
  must(cloud->subscribe(library, "mac-1", shoots, 0));
  // The same shoots in another order count as another subscription, since the lists are compared
  // element by element. Hence six requests below, not five.
  must(cloud->subscribe(library, "mac-1", {"s2", "s1"}, 0));
  EXPECT_EQ(requests(), 6u);
  EXPECT_EQ(server.requests().back().headers.at("x-vorlen-device"), "mac-1");
  EXPECT_EQ(server.requests().back().body, R"({"cursor":0,"device":"mac-1","shoots":["s2","s1"]})");
}

TEST_F(Cloud, PullsWhatThePhoneWroteAndSendsWhatThisComputerDid) {
  auto cloud = client();
  must(cloud->ensure_library(library));
  must(cloud->register_device(library, "mac-1"));
  // The cloud numbers these 1 to 4 as they arrive. Photo p1 is put into shoot-a by the second,
  // while p9 is in no shoot that this computer subscribes to.
  stand_in.phone_send(library, op("phone", 1, "shoot-a", "name", "Beach", 10));
  stand_in.phone_send(library, op("phone", 2, "p1", "shoot:shoot-a", "1", 11, "add"));
  stand_in.phone_send(library, op("phone", 3, "p9", "cull", "pick", 12));
  stand_in.phone_send(library, op("phone", 4, "p1", "cull", "reject", 13));
  must(cloud->subscribe(library, "mac-1", {"shoot-a"}, 0));

  const std::vector<Delivery> deliveries = must(cloud->pull(library, "mac-1", 0));
  ASSERT_EQ(deliveries.size(), 4u);
  EXPECT_EQ(std::get<catalog::sync::LoggedOperation>(deliveries[0]).op.field, "name");
  EXPECT_EQ(std::get<catalog::sync::LoggedOperation>(deliveries[1]).op.kind, "add");
  // Number 3, on p9, is not handed over but told as a gap from 3 to 3, so that the cursor can
  // still pass it.
  const auto& gap = std::get<catalog::companion_job::delivery::Gap>(deliveries[2]);
  EXPECT_EQ(gap.from, 3);
  EXPECT_EQ(gap.to, 3);
  EXPECT_EQ(std::get<catalog::sync::LoggedOperation>(deliveries[3]).op.value, "reject");

  catalog::sync::Operation mine =
      must(json::from_value<catalog::sync::Operation>(op("mac-1", 1, "p1", "cull", "maybe", 20)));
  const auto receipts = must(cloud->send(library, {mine}));
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].id, "mac-1:1");
  // The phone's four operations came first, so this one is the fifth.
  EXPECT_EQ(receipts[0].seq, 5);
  EXPECT_EQ(must(cloud->send(library, {mine}))[0].seq, 5);  // A repeat is the same entry.
}

TEST_F(Cloud, MovesBlobsWholeAndProved) {
  auto cloud = client();
  must(cloud->ensure_library(library));
  const std::string thumb = "thumb bytes";
  must(cloud->upload(library, RenditionKind::thumb, blake3_hex(thumb), thumb));
  // "thumb bytes" is 11 bytes long: a limit of 11 lets it through, and the limit of 10 below does
  // not.
  EXPECT_EQ(must(cloud->download_blob(library, RenditionKind::thumb, blake3_hex(thumb), 11)),
            ByteView(thumb).to_bytes());
  EXPECT_EQ(must_fail(cloud->download_blob(library, RenditionKind::thumb, blake3_hex(thumb), 10)),
            CloudFailure::rejected);
  // Stored under a hash that its bytes do not have, which the client must notice after the
  // download.
  stand_in.phone_upload(library, "preview", std::string(64, 'b'), "not what the hash says");
  EXPECT_EQ(
      must_fail(cloud->download_blob(library, RenditionKind::preview, std::string(64, 'b'), 100)),
      CloudFailure::rejected);

  // One byte more than a part, 5,242,881 in all, so the upload cannot go in a single part.
  std::string original(upload_part_size + 1, 'o');
  // A first byte unlike the rest makes parts joined in the wrong order show.
  original.front() = 'O';
  const std::string hash = blake3_hex(original);
  must(cloud->upload(library, RenditionKind::full, hash, original));
  EXPECT_EQ(stand_in.blob(library, "full", hash), original);
  const std::size_t before = requests();
  must(cloud->upload(library, RenditionKind::full, hash, original));
  EXPECT_EQ(requests(), before + 1);  // The cloud holds it already.

  std::string received;
  // The client leaves the check of an original to its caller, so the pieces are gathered here and
  // compared as a whole.
  EXPECT_EQ(must(cloud->original(library, hash,
                                 [&](ByteView piece) {
                                   received += piece.text();
                                   return true;
                                 })),
            Original::received);
  EXPECT_EQ(received, original);
  // An original that the cloud does not hold is a successful answer, `gone`, and not a failure.
  EXPECT_EQ(must(cloud->original(library, std::string(64, 'c'), [](ByteView) { return true; })),
            Original::gone);

  must(cloud->mark_placement(library, {hash}));
  EXPECT_EQ(stand_in.placed(library), std::set<std::string>{hash});
}

// The round's stop ends what it has under way, as a download that the cloud holds.
TEST_F(Cloud, AStopEndsTheRequestUnderWayAndThoseThatFollow) {
  auto cloud = client();
  must(cloud->ensure_library(library));
  const std::string original = "an original";
  const std::string hash = blake3_hex(original);
  must(cloud->upload(library, RenditionKind::full, hash, original));
  stand_in.hold_downloads();
  const ScopeExit released([&] { stand_in.release_downloads(); });
  std::future<CloudResult<Original>> held = std::async(std::launch::async, [&] {
    return cloud->original(library, hash, [](ByteView) { return true; });
  });
  // Waits up to two seconds (200 times 10 ms) for the download to reach the cloud, so that the
  // stop meets a request under way and not one still to be sent.
  for (int i = 0; i < 200 && stand_in.downloads_begun() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(stand_in.downloads_begun(), 1);
  cloud->stop.cancel();
  const bool ended = held.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A future of `std::async` waits for its task when destroyed, and `held` is destroyed before
  // `released` runs. A download still held must therefore be let go here, before the assertion
  // leaves the test.
  if (!ended) stand_in.release_downloads();
  ASSERT_TRUE(ended) << "the download went on after the stop";
  // A stop is told as `offline`, so a caller cannot tell it from a lost connection by the failure
  // alone.
  EXPECT_EQ(must_fail(held.get()), CloudFailure::offline);
  const std::size_t before = requests();
  EXPECT_EQ(must_fail(cloud->usage()), CloudFailure::offline);
  EXPECT_EQ(requests(), before);
}

TEST(LibraryName, KeepsSixtyFourVisibleCharacters) {
  // The control character inside is dropped and the blanks at both ends are trimmed, while the
  // blank between the words stays.
  EXPECT_EQ(clean_library_name("  studio\x01 mac\n"), "studio mac");
  EXPECT_EQ(clean_library_name(std::string(70, 'n')), std::string(64, 'n'));
  // The cut at 64 characters leaves 63 letters and a blank, which is trimmed too: the trimming
  // must also come after the cut.
  EXPECT_EQ(clean_library_name(std::string(63, 'n') + " x"), std::string(63, 'n'));
  // With nothing visible left there is no name, rather than an empty one.
  EXPECT_FALSE(clean_library_name(" \t\x7f\n"));
}

TEST(BootstrapPage, NeedsItsCursorAndHead) {
  const auto page = [](std::string_view text) {
    return parse_bootstrap_page(must(json::parse(text)));
  };
  // A null `next` marks the last page, and a null record is accepted.
  EXPECT_FALSE(must(page(R"({"records":[{"uid":"a","record":null}],"head":3,"next":null})")).next);
  EXPECT_EQ(must(page(R"({"records":[],"head":3,"next":"b"})")).next, "b");
  // Refused in turn: `next` left out rather than null, a uid that is no text, and a head that is
  // no whole number.
  for (const char* bad :
       {R"({"records":[],"head":3})", R"({"records":[{"uid":1,"record":2}],"head":3,"next":null})",
        R"({"records":[],"head":1.5,"next":null})"}) {
    EXPECT_EQ(must_fail(page(bad)), CloudFailure::rejected) << bad;
  }
}

}  // namespace
}  // namespace vorlen::companion_cloud
