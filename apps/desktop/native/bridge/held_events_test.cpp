/*
 * Checks what a fake window receives from `HeldEvents` as a page listens, stops listening and
 * reloads. Each test sends named payloads, changes what is listened for, and compares the window's
 * output with the expected JSON. `take` also empties the window, so a check sees only what came
 * since the one before.
 */
#include "native/bridge/held_events.h"

#include <gtest/gtest.h>

#include "testing/fake_window.h"

namespace vorlen::bridge {
namespace {

struct Said {
  std::string what;
};
JSON_RECORD(Said, what);

using Heard = std::vector<std::string>;

std::string said(std::string_view what) {
  return R"({"what":")" + std::string(what) + R"("})";
}

struct HeldEventsTest : ::testing::Test {
  void send(Listener listener, std::string what, std::string key = {}) {
    held.send(listener, Said{std::move(what)}, std::move(key));
  }

  std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();
  // Built after the window it is given and before `held`, which lives in its state.
  App app{{.platform = {.window = window}}};
  HeldEvents& held = app.add_state<HeldEvents>(app);
};

TEST_F(HeldEventsTest, EachKindWaitsInOrderForAPageThatListensForIt) {
  send(Listener::cards, "card A", "a");
  send(Listener::drops, "folder");
  send(Listener::cards, "card B", "b");
  send(Listener::quit, "quit?");
  EXPECT_TRUE(window->take().empty());

  // A card pulled before any page heard of it goes without a word.
  EXPECT_TRUE(held.forget(Listener::cards, "a"));
  EXPECT_FALSE(held.forget(Listener::cards, "a"));
  held.listen(Listener::cards);
  EXPECT_EQ(window->take(), Heard{said("card B")});
  held.listen(Listener::quit);
  held.listen(Listener::drops);
  // The order follows the `listen` calls, not the sending: the folder was sent first, but `quit`
  // was listened for first.
  EXPECT_EQ(window->take(), (Heard{said("quit?"), said("folder")}));
  send(Listener::drops, "another folder");
  EXPECT_EQ(window->take(), Heard{said("another folder")});
  // The page shows no library for a while.
  held.ignore(Listener::drops);
  send(Listener::drops, "dropped on the welcome");
  EXPECT_TRUE(window->take().empty());
  held.listen(Listener::drops);
  EXPECT_EQ(window->take(), Heard{said("dropped on the welcome")});
}

TEST_F(HeldEventsTest, APageThatReloadsHearsWhatWasSentMeanwhileOnceItListensAgain) {
  held.listen(Listener::drops);
  Task reloaded = held.hold();
  send(Listener::drops, "dropped while loading");
  held.listen(Listener::drops);  // The old page said it listens just before it went.
  EXPECT_TRUE(window->take().empty());
  // `passed` now reaches `loads`, so the next `listen` counts.
  reloaded();
  held.listen(Listener::drops);
  EXPECT_EQ(window->take(), Heard{said("dropped while loading")});
}

TEST_F(HeldEventsTest, OnlyTheNewestOfAKindAreHeld) {
  for (int i = 0; i < 20; ++i) {
    const bool kept = held.send(Listener::drops, Said{std::to_string(i)});
    // Numbers 0 to 15 fit. Each of the last four pushes out the oldest, so 0 to 3 go and 4 to 19
    // remain.
    EXPECT_EQ(kept, i < 16) << i;
  }
  held.listen(Listener::drops);
  const Heard heard = window->take();
  ASSERT_EQ(heard.size(), 16U);
  EXPECT_EQ(heard.front(), said("4"));
  EXPECT_EQ(heard.back(), said("19"));
}

}  // namespace
}  // namespace vorlen::bridge
