/*
 * Exercises the service through a store in memory and a clock moved by hand, then together with
 * the real file store in a temporary folder. The fixture's tests begin a sign-in, build its link
 * with link_for and check both the outcome and what the store holds afterwards. Expiry, replay,
 * replacement and failing storage or randomness are each provoked on purpose. The last two tests
 * cover a restart and damaged files.
 */
#include "native/account/callback/callback_service.h"

#include <gmock/gmock.h>

#include "files/dir.h"
#include "native/account/callback/file_store.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace vorlen::auth_callback {
namespace {

using std::chrono::seconds;

// Keeps the sign-ins in memory, and fails when told to.
class MemoryStore final : public PendingStore {
 public:
  Result<std::vector<PendingSignIn>, StorageError> load() override { return saved; }
  Result<void, StorageError> save(const std::vector<PendingSignIn>& entries) override {
    // Counted before the failure check, so a refused save counts as well and a test can prove that
    // no save was even tried.
    ++saves;
    if (failing) return fail(StorageError{});
    saved = entries;
    return {};
  }
  Result<void, StorageError> quarantine() override { return {}; }

  std::vector<PendingSignIn> saved;
  int saves = 0;
  bool failing = false;
};

// Gives each test a standard service over a MemoryStore. The clock is declared before the service,
// which holds a reference to it and so must be destroyed first.
class Callbacks : public ::testing::Test {
 protected:
  Callbacks() {
    auto owned = std::make_unique<MemoryStore>();
    // The service takes ownership of the store; this plain pointer stays usable for as long as the
    // service lives.
    store = owned.get();
    // Built in place, because a service holds a mutex and can be neither copied nor moved.
    service.emplace(std::move(owned), false, clock);
  }

  std::string link_for(const PendingSignIn& pending, std::string_view code = "the-code") const {
    return std::string(standard_redirect) + "?state=" + pending.state +
           "&code=" + std::string(code);
  }

  testing::FakeClock clock;
  MemoryStore* store = nullptr;
  std::optional<CallbackService> service;
};

TEST_F(Callbacks, ACallBackCompletesItsSignInOnceAndOnlyInTime) {
  const PendingSignIn pending = *service->begin(SignInIntent::sign_in, 4);
  EXPECT_TRUE(pending.valid(unix_now(clock)));
  EXPECT_EQ(pending.redirect, standard_redirect);
  EXPECT_EQ(store->saved.size(), 1U);

  const std::string link = link_for(pending);
  EXPECT_EQ(service->receive(link), CallbackOutcome::consumed);
  EXPECT_EQ(service->receive(link), CallbackOutcome::duplicate);
  // Another code makes another link, so the duplicate check lets it through; by then the sign-in
  // is no longer pending, hence not_found.
  EXPECT_EQ(service->receive(link_for(pending, "another")), CallbackOutcome::not_found);
  EXPECT_EQ(service->pending()->attempt_id, pending.attempt_id) << "until it is taken";
  EXPECT_TRUE(store->saved.empty()) << "a completed sign-in is never saved";

  const std::optional<CompletedSignIn> completed = service->take_completed();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->code, "the-code");
  EXPECT_EQ(completed->sign_in.auth_generation, 4U);
  EXPECT_FALSE(service->take_completed());

  // Exactly one lifetime later the remembered link is too old, as 600 < 600 is false, and it is
  // forgotten before duplicates are looked for.
  clock.advance(seconds(600));
  EXPECT_EQ(service->receive(link), CallbackOutcome::not_found) << "no longer a duplicate";
  const PendingSignIn late = *service->begin(SignInIntent::reauth, 5);
  // The same exclusive end applies to the sign-in itself: its state matches, but valid() refuses
  // it at an age of 600.
  clock.advance(seconds(600));
  EXPECT_EQ(service->receive(link_for(late)), CallbackOutcome::not_found);
}

TEST_F(Callbacks, RefusesEveryLinkThatIsNotExactlyACallBack) {
  const PendingSignIn pending = *service->begin(SignInIntent::sign_in, 0);
  const std::string base(standard_redirect);
  const std::string state = "state=" + pending.state;
  // Each link differs from a good one in one respect. The 513-byte code is one past the limit,
  // %C2%85 decodes to the control U+0085, and %4 is a cut-off escape. Only the last is well formed
  // with an unknown state, so it gets as far as the search.
  const std::pair<std::string, CallbackOutcome> cases[] = {
      {base + "?code=c&" + state, CallbackOutcome::consumed},
      {base + "?" + state, CallbackOutcome::dropped},
      {base + "?" + state + "&code=c&code=d", CallbackOutcome::dropped},
      {base + "?" + state + "&" + state, CallbackOutcome::dropped},
      {base + "?" + state + "&extra=1", CallbackOutcome::dropped},
      {base + "?" + state + "&code=", CallbackOutcome::dropped},
      {base + "?" + state + "&code=%4", CallbackOutcome::dropped},
      {base + "?" + state + "&code=%C2%85", CallbackOutcome::dropped},
      {base + "?" + state + "&code=" + std::string(513, 'c'), CallbackOutcome::dropped},
      {base + "?" + state + "&code=c#frag", CallbackOutcome::dropped},
      {base + "?" + state + "&code=a b", CallbackOutcome::dropped},
      {"vorlen-dev://auth/callback?" + state + "&code=c", CallbackOutcome::dropped},
      {"vorlen://auth/callback?" + state + "&code=c", CallbackOutcome::dropped},
      {"vorlen-beta://auth/other?" + state + "&code=c", CallbackOutcome::dropped},
      {base + "?state=" + std::string(64, 'f') + "&code=c", CallbackOutcome::not_found},
  };
  for (const auto& [link, outcome] : cases) {
    EXPECT_EQ(service->receive(link), outcome) << link;
    if (outcome == CallbackOutcome::consumed) (void)service->take_completed();
    // The later links still carry the first state. That doesn't affect them: the dropped ones are
    // refused while parsing, before any state is compared.
    if (outcome == CallbackOutcome::consumed) (void)service->begin(SignInIntent::sign_in, 0);
  }
}

TEST_F(Callbacks, ValuesAreFormDecodedAndMayHave512Bytes) {
  const PendingSignIn pending = *service->begin(SignInIntent::sign_in, 0);
  EXPECT_EQ(service->receive(link_for(pending, "a+b%20c")), CallbackOutcome::consumed);
  EXPECT_EQ(service->take_completed()->code, "a b c");

  const PendingSignIn next = *service->begin(SignInIntent::sign_in, 0);
  // Exactly 512 bytes is the longest value accepted.
  EXPECT_EQ(service->receive(link_for(next, std::string(512, 'c'))), CallbackOutcome::consumed);
}

TEST_F(Callbacks, ANewSignInReplacesTheLastAndCancellingSavesOnlyAChange) {
  const PendingSignIn first = *service->begin(SignInIntent::sign_in, 0);
  const PendingSignIn second = *service->begin(SignInIntent::sign_in, 0);
  EXPECT_NE(first.state, second.state);
  EXPECT_EQ(service->receive(link_for(first)), CallbackOutcome::not_found);

  // Taken after both begins, each of which saves once, so that only a write made by cancel would
  // show.
  const int saves = store->saves;
  EXPECT_EQ(service->cancel(first.state), false);
  EXPECT_EQ(store->saves, saves) << "nothing changed, so nothing is written";
  EXPECT_EQ(service->cancel(second.state), true);
  EXPECT_FALSE(service->pending());

  const PendingSignIn third = *service->begin(SignInIntent::sign_in, 0);
  // From here each save fails. Neither receive nor cancel_all may then alter memory, which the
  // last expectation proves by completing the same sign-in with the same link.
  store->failing = true;
  EXPECT_EQ(service->receive(link_for(third)), CallbackOutcome::dropped);
  EXPECT_FALSE(service->cancel_all());
  store->failing = false;
  EXPECT_EQ(service->receive(link_for(third)), CallbackOutcome::consumed) << "it was kept";
}

TEST_F(Callbacks, ARandomSourceThatFailsIsAStorageErrorAndChangesNothing) {
  const PendingSignIn kept = *service->begin(SignInIntent::sign_in, 0);
  auto owned = std::make_unique<MemoryStore>();
  // Filled before the service exists, so that its constructor restores this sign-in and it has
  // something to lose.
  owned->saved = {kept};
  MemoryStore* failing_store = owned.get();
  CallbackService broken(std::move(owned), false, clock,
                         [](std::span<std::uint8_t>) { return false; });
  // Read after construction, because restoring already saves the pruned list once.
  const int saves = failing_store->saves;
  EXPECT_FALSE(broken.begin(SignInIntent::sign_in, 0));
  EXPECT_EQ(failing_store->saves, saves);
  EXPECT_EQ(broken.pending()->state, kept.state);
  // The restored sign-in is still usable: begin returned before it reached the store or replaced
  // the pending entry.
  EXPECT_EQ(broken.receive(link_for(kept)), CallbackOutcome::consumed);
}

TEST_F(Callbacks, ASignInBegunBeforeARestartCompletesAfterIt) {
  const testing::TempDir folder;
  // Hides the fixture's clock; both services and both stores here share this one.
  testing::FakeClock clock;
  std::string link;
  {
    CallbackService before(std::make_unique<FileStore>(folder.path(), clock), false, clock);
    // The first service is destroyed at the end of this block, so the second can know the sign-in
    // only from the file.
    link = link_for(*before.begin(SignInIntent::sign_in, 2));
  }
  EXPECT_EQ(files::stat_path(folder / "pending-sign-ins.json")->permissions & 0777, 0600U);
  // One second short of the lifetime, the last moment at which the entry survives the restore.
  clock.advance(seconds(599));
  CallbackService after(std::make_unique<FileStore>(folder.path(), clock), false, clock);
  EXPECT_EQ(after.pending()->auth_generation, 2U);
  EXPECT_EQ(after.receive(link), CallbackOutcome::consumed);
  EXPECT_EQ(folder.read("pending-sign-ins.json"), R"({"schema":2,"entries":[]})");
}

TEST(FileStore, DamageIsMovedAsideAndNeverReadAgain) {
  const testing::TempDir folder;
  const testing::FakeClock clock;
  const std::string entry =
      R"({"attempt_id":"0123456789abcdef0123456789abcdef","auth_generation":1,"intent":"sign_in",)"
      R"("state":"s","verifier":"v","redirect":"vorlen-beta://auth/callback","created_at":1})";
  // In order: another schema number, an unknown key, two entries, an entry without created_at, and
  // a file over the size limit. The last is valid JSON of 25 bytes plus 8192 spaces, so only its
  // length can make it fail.
  const std::string damaged[] = {
      R"({"schema":1,"entries":[]})",
      R"({"schema":2,"entries":[],"extra":1})",
      R"({"schema":2,"entries":[)" + entry + "," + entry + "]}",
      R"({"schema":2,"entries":[)" + entry.substr(0, entry.find(",\"created_at")) + "}]}",
      R"({"schema":2,"entries":[]})" + std::string(8192, ' '),
  };
  for (const std::string& text : damaged) {
    folder.write("pending-sign-ins.json", text);
    FileStore file(folder.path(), clock);
    // Loading only reports the damage. The service built next moves the file aside and writes an
    // empty registry in its place.
    EXPECT_FALSE(file.load()) << text;
    CallbackService service(std::make_unique<FileStore>(folder.path(), clock), false, clock);
    EXPECT_EQ(folder.read("pending-sign-ins.json"), R"({"schema":2,"entries":[]})");
  }
  std::size_t set_aside = 0;
  for (const std::string& name : folder.files())
    set_aside += name.starts_with("pending-sign-ins.quarantine-") ? 1 : 0;
  // The clock stands still here, so the time in the names can't tell the files apart; the random
  // id in each name does.
  EXPECT_EQ(set_aside, std::size(damaged));

  folder.write("pending-sign-ins.json", R"({"schema":2,"entries":[)" + entry + "]}");
  // The short state and verifier still load: the store checks the shape of an entry, while valid()
  // judges its contents.
  EXPECT_EQ(FileStore(folder.path(), clock).load()->size(), 1U);
}

}  // namespace
}  // namespace vorlen::auth_callback
