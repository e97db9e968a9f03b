/*
 * Drives the sign-in store from outside: through its answers, the JSON files it leaves in a
 * temporary folder and the item names left in an in-memory keyring. The fixture's tests follow
 * slot and generation numbers from step to step, so reordering their steps changes the numbers
 * they expect. One test works on the state files without a store. The last ones hold a call on a
 * second thread, inside the keyring or at a disk write, and require another call to answer within
 * five seconds meanwhile. They release the held call before checking anything, since a future from
 * `std::async` waits for its thread when destroyed.
 */
#include "native/account/session/auth_store.h"

#include <gmock/gmock.h>

#include <functional>
#include <future>
#include <thread>

#include "files/interceptor.h"
#include "testing/held_keyring.h"
#include "testing/memory_keyring.h"
#include "testing/temp_dir.h"

namespace vorlen::session::auth_state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Passed to `for_app` as both the identifier and the release identifier; equal ones are accepted,
// so the tests take the result without a check.
constexpr const char* service = "app.test";

using testing::MemoryKeyring;

class AuthStoreTest : public ::testing::Test {
 protected:
  AuthStoreTest() : store(*SessionStore::for_app(keyring, service, service), backend()) {}

  std::unique_ptr<StateBackend> backend() const {
    return std::make_unique<FileState>(folder.path());
  }
  std::string state_file() const { return folder.read("auth-state.json"); }

  // A whole sign-in of `user`, answering its slot.
  std::uint64_t sign_in(const std::string& user) {
    const AuthAttempt attempt = *store.begin(Uuid::v4());
    return *store.commit(attempt, user, Secret(ByteView("token-of-" + user)), 4'000'000'000);
  }

  // Members are built in this order: `store` comes last because its constructor uses `keyring`
  // and, through `backend()`, the path of `folder`.
  testing::TempDir folder;
  std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
  AuthStore store;
};

TEST_F(AuthStoreTest, CommitsASignInInTwoPhasesAndRetiresTheOneBefore) {
  EXPECT_EQ(sign_in("ada"), 1U);
  EXPECT_THAT(keyring->names(), ElementsAre("session-1"));
  // The commit's slot is also the new generation. `staged` is null and `pending_delete` empty, so
  // both phases are over. The generation stands in a file of its own too, from which a recovery
  // counts on when the state can't be read.
  EXPECT_EQ(state_file(),
            R"({"schema":1,"auth_generation":1,"active":{"slot":1,"user_id":"ada"},"staged":null,)"
            R"("pending_delete":[],"live_attempt":null,"ended":null})");
  EXPECT_EQ(folder.read("auth-generation.json"), R"({"schema":1,"auth_generation":1})");
  EXPECT_EQ(store.read()->value().access_token, "token-of-ada");

  // Slot 2 replaces slot 1, whose item must be gone once the commit has answered.
  // `previous_identity_user` then names the user just committed, grace, and not ada.
  EXPECT_EQ(sign_in("grace"), 2U);
  EXPECT_THAT(keyring->names(), ElementsAre("session-2")) << "the old slot is deleted";
  EXPECT_EQ(store.known_user()->value(), "grace");
  EXPECT_EQ(store.previous_identity_user(), "grace");
}

TEST_F(AuthStoreTest, AnAttemptThatIsNoLongerLiveCannotCommit) {
  const AuthAttempt first = *store.begin(Uuid::v4());
  (void)*store.begin(Uuid::v4());
  // The second `begin` replaced the first attempt. The refused commit must leave the state as it
  // was, compared here as whole text.
  const std::string before = state_file();
  EXPECT_EQ(store.commit(first, "ada", Secret(ByteView("t")), 4'000'000'000).error(),
            AuthErrorKind::stale_attempt);
  EXPECT_EQ(state_file(), before);

  // The failed write costs this attempt its slot: the stale commit above took none, this one takes
  // 1, its retry is refused without taking any, and the last sign-in gets 2. So a later session
  // never shares an item name with the write that failed.
  const AuthAttempt attempt = *store.begin(Uuid::v4());
  keyring->writes_fail = true;
  EXPECT_EQ(store.commit(attempt, "ada", Secret(ByteView("t")), 4'000'000'000).error(),
            AuthError(SessionError::locked));
  keyring->writes_fail = false;
  EXPECT_EQ(store.commit(attempt, "ada", Secret(ByteView("t")), 4'000'000'000).error(),
            AuthErrorKind::stale_attempt)
      << "its slot is given up, never reused";
  EXPECT_EQ(store.read()->has_value(), false);
  EXPECT_EQ(sign_in("ada"), 2U);
}

TEST_F(AuthStoreTest, AVanishedItemEndsTheSignInAndMovesTheGenerationOn) {
  sign_in("ada");
  keyring->clear();
  // The state still names slot 1 as active while its item is gone. The read answers nothing
  // instead of an error and ends the sign-in, which moves the generation from 1 to 2.
  EXPECT_EQ(store.read()->has_value(), false);
  EXPECT_EQ(store.status()->auth_generation, 2U);
  EXPECT_EQ(store.known_user()->has_value(), false);

  sign_in("ada");
  // The sign-in above got slot 3, after 1 for the first and 2 for its end. The item put here is a
  // well-formed session of that slot; what differs is the user, grace where the state has ada, and
  // the read must refuse it.
  keyring->put("session-3",
               R"({"schema":2,"user_id":"grace","access_token":"t","refresh_token":null,)"
               R"("expires_at":1,"auth_generation":3})");
  EXPECT_EQ(store.read().error(), AuthError(SessionError::invalid_format));
}

TEST_F(AuthStoreTest, SigningOutForgetsTheUserButAnExpiryKeepsIt) {
  sign_in("ada");
  ASSERT_TRUE(store.invalidate_inner(EndCause::expired, true));
  EXPECT_THAT(keyring->names(), IsEmpty());
  EXPECT_EQ(store.known_user()->value(), "ada");
  // The ended sign-in is asked for by its own number, 1, although ending it has moved the
  // generation to 2. That is why the next sign-in below gets slot 3.
  EXPECT_EQ(store.ended_profile_matches(1, "ada"), true);
  EXPECT_EQ(store.status()->ended_cause, EndCause::expired);

  sign_in("ada");
  // With `false` the item outlives the call. The `read` further down finds no active sign-in and
  // deletes the item in passing.
  ASSERT_TRUE(store.invalidate_inner(EndCause::signed_out, false));
  EXPECT_THAT(keyring->names(), ElementsAre("session-3")) << "deleted at the next clean-up";
  EXPECT_EQ(store.known_user()->has_value(), false);
  EXPECT_EQ(store.ended_profile_matches(3, "ada"), false);
  EXPECT_EQ(store.read()->has_value(), false);
  EXPECT_THAT(keyring->names(), IsEmpty());
}

TEST_F(AuthStoreTest, DeletesDirectlyWhenTheStateCannotBeSaved) {
  sign_in("ada");
  // A schema that the generation file's reader doesn't know keeps the store from taking a new
  // generation, so it can't record the end of the sign-in. It then deletes the item at once,
  // although `false` asks to leave that for later, and stays blocked.
  folder.write("auth-generation.json", R"({"schema":2})");
  EXPECT_EQ(store.invalidate_inner(EndCause::signed_out, false).has_value(), true);
  EXPECT_THAT(keyring->names(), IsEmpty());
  EXPECT_EQ(store.status().error(), AuthErrorKind::blocked);
}

TEST_F(AuthStoreTest, TakesOverTheLegacySessionAndThenDeletesIt) {
  // With no state file yet, the schema-1 item under the plain name "session" counts as the
  // sign-in, at generation 0.
  keyring->put(
      "session",
      R"({"schema":1,"user_id":"ada","access_token":"old","refresh_token":"r","expires_at":9})");
  EXPECT_EQ(store.read()->value().access_token, "old");
  // The token to revoke is the access token, "old", and not the refresh token, "r".
  EXPECT_EQ(store.revocation_token()->value().text(), "old");
  EXPECT_EQ(store.status()->auth_generation, 0U);
  (void)*store.begin(Uuid::v4());
  // `begin` leaves the legacy item in place; the `read` after it does the deleting.
  EXPECT_THAT(keyring->names(), ElementsAre("session"));
  (void)store.read();
  EXPECT_THAT(keyring->names(), IsEmpty());
}

TEST_F(AuthStoreTest, ADamagedStateBlocksTheRunUntilItIsRecovered) {
  sign_in("ada");
  // The file is set to 9, above the real generation of 1, so the numbers below show that recovery
  // counts from it: 9 + 1 = 10 for the recovered state, then 11 for the commit.
  folder.write("auth-generation.json", R"({"schema":1,"auth_generation":9})");
  folder.write("auth-state.json", "{damaged");
  // The first call that meets the damage reports it. From then on the store answers `blocked`, to
  // `begin` as well, until `recover_and_begin`.
  EXPECT_EQ(store.status().error(), AuthErrorKind::state_unavailable);
  EXPECT_EQ(store.status().error(), AuthErrorKind::blocked);
  EXPECT_EQ(store.begin(Uuid::v4()).error(), AuthErrorKind::blocked);
  EXPECT_EQ(store.recovery_generation(), 10U);

  const AuthAttempt attempt = *store.recover_and_begin(Uuid::v4());
  EXPECT_EQ(attempt.auth_generation, 10U);
  EXPECT_EQ(folder.read("auth-generation.json"), R"({"schema":1,"auth_generation":10})");
  EXPECT_EQ(store.commit(attempt, "ada", Secret(ByteView("t")), 4'000'000'000), 11U);
  // Recovery keeps the damaged text unchanged under a name of its own, and exactly one such file
  // may exist.
  std::vector<std::string> kept;
  for (const std::string& name : folder.files())
    if (name.starts_with("auth-state.recovered-")) kept.push_back(folder.read(name));
  EXPECT_THAT(kept, ElementsAre("{damaged"));
  // With the state readable again a further recovery is refused; it would otherwise replace a good
  // sign-in.
  EXPECT_EQ(store.recover_and_begin(Uuid::v4()).error(), AuthErrorKind::recovery_unavailable);
}

TEST(AuthFiles, HoldTheirLimitsAndRefuseWhatTheyDoNotKnow) {
  const testing::TempDir folder;
  FileState files(folder.path());
  AuthState state;
  state.auth_generation = 3;
  state.ended = Ended{EndCause::signed_out, ""};
  ASSERT_TRUE(files.save(state));
  std::string text = folder.read("auth-state.json");
  // Spaces after the JSON change its length and not its meaning, so the limit alone decides: 32768
  // bytes load, 32769 don't.
  text.append(32768 - text.size(), ' ');
  folder.write("auth-state.json", text);
  EXPECT_TRUE(files.load());
  folder.write("auth-state.json", text + " ");
  EXPECT_EQ(files.load().error(), AuthErrorKind::state_unavailable);

  const std::string floor = R"({"schema":1,"auth_generation":5})";
  // An unknown schema has an error of its own, while an extra key or a file that is too long gives
  // the general one. The limit is 128 bytes: 129 are refused here, and the same text padded to 128
  // is read as 5 below.
  const std::pair<std::string, AuthErrorKind> floors[] = {
      {R"({"schema":2})", AuthErrorKind::unsupported_allocation_schema},
      {R"({"schema":1,"auth_generation":5,"x":1})", AuthErrorKind::recovery_unavailable},
      {floor + std::string(129 - floor.size(), ' '), AuthErrorKind::recovery_unavailable},
  };
  for (const auto& [text, error] : floors) {
    folder.write("auth-generation.json", text);
    const auto read = files.floor();
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
  folder.write("auth-generation.json", floor + std::string(128 - floor.size(), ' '));
  EXPECT_EQ(files.floor(), 5U);

  // The first three texts have a slot of 0, a slot 2 above the generation 1, and a slot 1 both
  // active and waiting to be deleted. The last has a key that the state doesn't know.
  const std::string invalid[] = {
      R"({"schema":1,"auth_generation":1,"pending_delete":[],"active":{"slot":0,"user_id":"a"}})",
      R"({"schema":1,"auth_generation":1,"pending_delete":[],"active":{"slot":2,"user_id":"a"}})",
      R"({"schema":1,"auth_generation":1,"pending_delete":[1],"active":{"slot":1,"user_id":"a"}})",
      R"({"schema":1,"auth_generation":1,"pending_delete":[],"staged":{"slot":1,"attempt_id":")" +
          Uuid::v4().text() + R"("}})",
      R"({"schema":1,"auth_generation":1,"pending_delete":[],"other":1})",
  };
  for (const std::string& text : invalid) {
    folder.write("auth-state.json", text);
    EXPECT_EQ(files.load().error(), AuthErrorKind::state_unavailable) << text;
  }
}

// Phone sync asks who is signed in at every round, and a sign-in, a sign-out or a look at the
// account may meet a keyring that keeps its answer, as one that asks the user to unlock it: no
// call that waits on it holds up another look at the sign-in.
TEST(AuthStoreKeyring, ACallThatWaitsOnTheKeyringHoldsUpNoOther) {
  using Holds = testing::HeldKeyring::Holds;
  struct Case {
    const char* call;
    Holds holds;
    std::function<std::string(AuthStore&)> run;  // What the held call answered, as text.
    std::string answer;
  };
  // Each row stops its call where ada is still the known user: during a read, before bob's commit
  // takes effect, or during an expiry, which keeps the user. So the look beside it expects "ada"
  // in every row.
  const std::vector<Case> cases{
      {"identity_session", Holds::reads,
       [](AuthStore& store) {
         const auto session = store.identity_session();
         return session && *session ? (*session)->second.user_id : "";
       },
       "ada"},
      {"read", Holds::reads,
       [](AuthStore& store) {
         const auto session = store.read();
         return session && *session ? (*session)->user_id : "";
       },
       "ada"},
      {"revocation_token", Holds::reads,
       [](AuthStore& store) {
         const auto token = store.revocation_token();
         return token && *token ? std::string((*token)->text()) : "";
       },
       "token-of-ada"},
      {"commit", Holds::writes,
       [](AuthStore& store) {
         const AuthAttempt attempt = *store.begin(Uuid::v4());
         const auto slot = store.commit(attempt, "bob", Secret(ByteView("token-of-bob")), 9);
         return slot ? std::string(*store.known_user().value()) : "";
       },
       "bob"},
      {"expiry", Holds::removals,
       [](AuthStore& store) {
         return store.invalidate_inner(EndCause::expired, true) ? "ended" : "";
       },
       "ended"},
  };
  for (const Case& test : cases) {
    testing::TempDir folder;
    const auto memory = std::make_shared<MemoryKeyring>();
    // Signs ada in through the plain keyring. Through the held one, the row that holds writes
    // would stop here with nobody to let it go. `waiting` then finds the sign-in in the same
    // folder and the same memory.
    AuthStore signing(*SessionStore::for_app(memory, service, service),
                      std::make_unique<FileState>(folder.path()));
    const AuthAttempt attempt = *signing.begin(Uuid::v4());
    (void)*signing.commit(attempt, "ada", Secret(ByteView("token-of-ada")), 4'000'000'000);

    const auto held = std::make_shared<testing::HeldKeyring>(memory, test.holds);
    AuthStore waiting(*SessionStore::for_app(held, service, service),
                      std::make_unique<FileState>(folder.path()));
    std::future<std::string> asked =
        std::async(std::launch::async, [&] { return test.run(waiting); });
    while (held->waiting() == 0) std::this_thread::yield();
    // Started only once the held call is inside the keyring; any earlier, the look could answer
    // before there was something to wait for.
    std::future<std::optional<std::string>> known = std::async(std::launch::async, [&] {
      const auto user = waiting.known_user();
      return user ? *user : std::nullopt;
    });
    const bool answered = known.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Has to come before `asked.get()` and before the futures are destroyed, as both wait for the
    // held call to end.
    held->let_go();
    EXPECT_TRUE(answered) << test.call << ": the look waited for the keyring";
    // A late answer may date from after the release, when the commit row may already have made bob
    // the user, so the value is compared only if it came in time.
    if (answered) {
      EXPECT_EQ(known.get(), "ada") << test.call;
    }
    EXPECT_EQ(asked.get(), test.answer) << test.call;
  }
}

// A sign-out that comes while a sign-in's session is being written goes on at once, and the write
// that lands after it leaves nothing in the keyring.
TEST(AuthStoreKeyring, ASignOutDuringASignInsWriteLeavesNoSession) {
  testing::TempDir folder;
  const auto memory = std::make_shared<MemoryKeyring>();
  // Only writes are held, so a removal by the sign-out can go through while the commit waits.
  const auto held =
      std::make_shared<testing::HeldKeyring>(memory, testing::HeldKeyring::Holds::writes);
  AuthStore store(*SessionStore::for_app(held, service, service),
                  std::make_unique<FileState>(folder.path()));
  const AuthAttempt attempt = *store.begin(Uuid::v4());
  std::future<AuthResult<std::uint64_t>> committed = std::async(std::launch::async, [&] {
    return store.commit(attempt, "ada", Secret(ByteView("token-of-ada")), 4'000'000'000);
  });
  while (held->waiting() == 0) std::this_thread::yield();
  std::future<AuthResult<void>> signed_out = std::async(
      std::launch::async, [&] { return store.invalidate_inner(EndCause::signed_out, true); });
  const bool went_on = signed_out.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Stands before the `ASSERT`, which returns from the test: the commit's future would then wait
  // for a write that is never let go.
  held->let_go();
  ASSERT_TRUE(went_on) << "the sign-out waited for the keyring";
  EXPECT_TRUE(signed_out.get());
  const AuthResult<std::uint64_t> answer = committed.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, AuthErrorKind::stale_attempt);
  // The sign-out answered before the write landed, so the commit itself must have deleted the
  // item. The keyring is checked before the store is asked again, so that no clean-up by a later
  // look can hide a session left behind.
  EXPECT_THAT(memory->names(), IsEmpty());
  EXPECT_FALSE(store.identity_session().value());
  EXPECT_FALSE(store.known_user().value());
}

// A slow home folder may keep the fsync of a change of the sign-in, its state's save or a profile's
// write: no look at the sign-in waits for it, and a look during a sign-out's save sees the
// sign-out.
TEST(AuthStoreFile, ALookAtTheSignInWaitsForNoWriteOfTheDisk) {
  struct Case {
    const char* look;
    std::function<std::string(AuthStore&)> run;
    std::string during_sign_out;
  };
  const std::vector<Case> cases{
      {"known_user",
       [](AuthStore& store) {
         const auto user = store.known_user();
         return user && *user ? **user : "";
       },
       ""},
      {"read",
       [](AuthStore& store) {
         const auto session = store.read();
         return session && *session ? (*session)->user_id : "";
       },
       ""},
      {"identity_session",
       [](AuthStore& store) {
         const auto session = store.identity_session();
         return session && *session ? (*session)->second.user_id : "";
       },
       ""},
      {"status",
       [](AuthStore& store) {
         const auto status = store.status();
         return status && status->ended_cause ? std::string(name_of(*status->ended_cause)) : "";
       },
       "signed_out"},
  };
  for (const Case& test : cases) {
    // `false` holds the first sync of a sign-out's save; `true` holds the step that
    // `with_current_profile` runs, in place of a profile's write.
    for (const bool profile : {false, true}) {
      testing::TempDir folder;
      AuthStore store(*SessionStore::for_app(std::make_shared<MemoryKeyring>(), service, service),
                      std::make_unique<FileState>(folder.path()));
      const AuthAttempt attempt = *store.begin(Uuid::v4());
      const std::uint64_t slot =
          *store.commit(attempt, "ada", Secret(ByteView("token-of-ada")), 4'000'000'000);

      std::promise<void> release;
      const std::shared_future<void> released = release.get_future().share();
      std::atomic<int> held = 0;
      const auto hold = [&] {
        ++held;
        released.wait();
      };
      // Installed after the sign-in, whose syncs must not be held, and before the futures, so it
      // is still there when their destructors wait for the threads. `held == 0` holds the first
      // sync alone; one made by the look would pass.
      const files::Interceptor syncs([&](const files::DiskCall& call) -> IoResult<void> {
        if (!profile && call.op == files::DiskOp::sync && held == 0) hold();
        return {};
      });
      std::future<bool> changed = std::async(std::launch::async, [&] {
        if (!profile) return bool(store.invalidate_inner(EndCause::signed_out, true));
        // The slot serves as the generation too, since a commit sets both to the same number. The
        // answer is true only if the step ran.
        return store.with_current_profile(slot, slot, "ada", hold).value_or(false);
      });
      while (held == 0) std::this_thread::yield();
      std::future<std::string> looked =
          std::async(std::launch::async, [&] { return test.run(store); });
      const bool answered = looked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      release.set_value();
      EXPECT_TRUE(answered) << test.look << (profile ? ": the profile's write" : ": the save")
                            << " held the look";
      EXPECT_TRUE(changed.get()) << test.look;
      if (answered) {
        // Beside a profile's write ada stays signed in. The rows with an empty `during_sign_out`
        // name the user and now expect "ada"; `status`, whose row says "signed_out", has no cause
        // to name and expects an empty text.
        const std::string expected =
            profile ? (test.during_sign_out.empty() ? "ada" : "") : test.during_sign_out;
        EXPECT_EQ(looked.get(), expected) << test.look << (profile ? " beside a profile" : "");
      }
    }
  }
}

}  // namespace
}  // namespace vorlen::session::auth_state
