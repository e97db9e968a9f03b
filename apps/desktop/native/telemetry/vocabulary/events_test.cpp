/*
 * Puts events through the JSON codec and validate, and checks the bucket functions at their edges.
 * Both table tests feed text to outcome_of, which returns the reader's error, validate's error or
 * the written event. Outcomes are compared as prefixes, so long lists of names and the remaining
 * keys need not be spelled out. The round trip is generated from events.def, so a new row is
 * tested as soon as the total is raised.
 */
#include "native/telemetry/vocabulary/events.h"

#include <gmock/gmock.h>

#include "testing/driver.h"

namespace vorlen::telemetry {
namespace {

using testing::must;
using ::testing::StartsWith;

// An event made of the default of each of its keys.
template <class... Keys>
EventInput plainest(Maker<Keys...> make) {
  // Keys() gives zero for numbers, the first name for enums and nothing for optionals.
  return make(Keys()...);
}

template <class Payload>
EventInput plainest(SignalMaker<Payload> make) {
  // A signal takes one struct, so the defaults are those of its members.
  return make(Payload());
}

// The event as it would be sent, or why it is not.
std::string outcome_of(std::string_view text) {
  Result<EventInput, json::Error> event = json::read<EventInput>(text);
  // The reader comes first: text that cannot be read never reaches validate.
  if (!event) return event.error().message;
  // The feed holds one message, so the right id with the wrong kind is unknown as well.
  const KnownMessage known = [](const std::string& id, MessageKind kind) {
    return id == "m1" && kind == MessageKind::notice;
  };
  const auto valid = event->validate(known);
  // Written after validate, so coarsened values show: 110 where 105 was given.
  return valid ? json::write(*event) : std::string(valid.error());
}

TEST(Events, EveryEventSurvivesARoundTrip) {
  // Both macros drop everything but the name, so the KEY parts of a row need no definition here.
  const std::vector<EventInput> all = {
#define EVENT(name, ...) plainest(events::name),
#define SIGNAL(name, Payload) plainest(events::name),
#include "native/telemetry/vocabulary/events.def"
  };
  // Has to change with each row added to or removed from events.def, which makes a lost row show
  // up.
  ASSERT_EQ(all.size(), 139U);
  // Compares events, not texts, which works because makers and reader store values in the same
  // form. validate is not asked, as it may refuse a plain default.
  for (const EventInput& event : all)
    EXPECT_EQ(must(json::read<EventInput>(json::write(event))), event) << json::write(event);
  // The name is added last but sorted in, between error_code and occurrences.
  EXPECT_EQ(json::write(events::protocol_failed(2, Protocol::tile, ErrorCode::io)),
            R"({"error_code":"io","name":"protocol_failed","occurrences":2,"protocol":"tile"})");
}

TEST(Events, TheReaderSaysWhatIsWrong) {
  // Where an input has two faults, the first key in byte order decides: the 5 under error_code is
  // reported before the unknown zzz. The last two inputs are accepted. There index 1 means choice,
  // and of the repeated key the last one counts, with {"manual":{}} written as "manual".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("cover_set")",
       R"(invalid type: string "cover_set", expected internally tagged enum EventInput)"},
      {R"({"x":1})", "missing field `name`"},
      {"[]", "missing field `name`"},
      {R"({"name":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"name":"Cover_set"})",
       "unknown variant `Cover_set`, expected one of `unsaved_decision_notice`, `message_shown`, "},
      {R"({"name":"cover_set","x":1})", "unknown field `x`, there are no fields"},
      {R"(["cover_set",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"name":"service_started","x":1})", "unknown field `x`, expected `service`"},
      {R"({"name":"protocol_failed","zzz":1,"error_code":5})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"name":"worker_exited"})", "missing field `occurrences`"},
      {R"(["service_started"])",
       "invalid length 0, expected struct variant EventInput::ServiceStarted with 1 element"},
      {R"(["guide_step_completed","sample_tour",256])",
       "invalid value: integer `256`, expected u8"},
      {R"(["task_timing","import"])",
       "invalid length 1, expected struct SpanInput with 15 elements"},
      {R"({"name":"task_histogram","counts":[1]})",
       "invalid length 1, expected an array of length 25"},
      {R"(["renderer_fallbacks",[1,2,3,4]])",
       "invalid length 4, expected struct RendererFallbackCounts with 5 elements"},
      {R"(["settings_changed","warmth",{"kind":"enabled"}])", "missing field `value`"},
      {R"(["settings_changed","warmth",{"extra":1,"kind":"enabled"}])",
       R"(invalid value: string "extra", expected "kind" or "value")"},
      {R"(["settings_changed","warmth",[2,true]])",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"(["settings_changed","warmth",["enabled"]])",
       "invalid length 1, expected adjacently tagged enum SettingChange"},
      {R"(["settings_changed","interfaceSize",[1,"150"]])",
       R"({"name":"settings_changed","setting":"interfaceSize","value":{"kind":"choice","value":"150"}})"},
      {R"({"name":"burst_choice_made","choice":1,"choice":{"manual":{}}})",
       R"({"choice":"manual","name":"burst_choice_made"})"},
  };
  for (const auto& [input, outcome] : cases)
    EXPECT_THAT(outcome_of(input), StartsWith(std::string(outcome))) << input;
}

TEST(Events, ValidationRefusesAndCoarsens) {
  const std::string invalid = "invalid telemetry event";
  // A written event starts with a brace and the error messages do not, so this prefix means that
  // the event passed.
  const std::string sent = "{";
  // The additions come last, and the last of a repeated key counts, so a case can also replace a
  // given value: "exit_class":"signal" takes the place of "ok".
  const auto worker = [](const std::string& more) {
    return R"({"name":"worker_exited","occurrences":1,"expected":true,"exit_class":"ok","task_kind":"tile_generate","uptime_bucket":"under_one_second",)" +
           more + "}";
  };
  // Has no task_kind, so each case gives its own; library_size_bucket is replaced by null in the
  // same way as above.
  const auto timing = [](const std::string& more) {
    return R"({"name":"task_timing","outcome":"failed","count_bucket":"one","duration_ms":1,"library_size_bucket":"empty",)" +
           more + "}";
  };
  // Uses the typed maker so that the 25 counts can stay at their defaults; the text then goes
  // through the reader like the others.
  const auto histogram = [](TaskKind kind, SampleRate rate, std::optional<FormatKind> format) {
    return json::write(
        events::task_histogram({.task_kind = kind, .sample_rate = rate, .format_kind = format}));
  };
  // Several pairs mark a limit from both sides: 1000000 cancelled requests pass and 1000001 do
  // not, and exception code 2147483648 passes while 2147483647 does not. Ten equal tags are
  // refused although they would shrink to one, so repeats do not excuse a list that is too long.
  // 4294967295 ms is capped to 86400000 and then rounded to 86000000.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["message_shown","m1","notice"])", sent},
      {R"(["message_shown","m1","changelog"])", "invalid message"},
      {R"(["sample_library","added",true,"disk"])", "invalid sample event"},
      {R"(["sample_library","download_failed",true,"disk"])", sent},
      {R"(["tile_requests_cancelled",0])", invalid},
      {R"(["tile_requests_cancelled",1000000])", sent},
      {R"(["tile_requests_cancelled",1000001])", invalid},
      {R"(["protocol_timing","tile",105])", R"({"duration_ms":110,)"},
      {R"(["account_signed_in","reauth",4294967295])", R"({"duration_ms":86000000,)"},
      {R"(["guide_dismissed","sample_tour",10,"esc"])", invalid},
      {R"(["search_completed","one",["tag","cull","tag"]])", R"({"filter_kinds":["tag","cull"],)"},
      {R"(["search_completed","one",["tag","tag","tag","tag","tag","tag","tag","tag","tag","tag"]])",
       invalid},
      {R"(["renderer_fallbacks",[0,0,0,0,0]])", invalid},
      {R"(["renderer_fallbacks",[0,0,1,0,0]])", sent},
      {worker(R"("os_error":"00028","signal":127,"exception_code":2147483648)"), sent},
      {worker(R"("os_error":"/home")"), invalid},
      {worker(R"("signal":0)"), invalid},
      {worker(R"("exception_code":2147483647)"), invalid},
      {worker(R"("restart_outcome":"backoff")"), invalid},
      {worker(R"("exit_class":"signal")"), invalid},
      {timing(R"("task_kind":"app_start","stage":"config","stage_ms":1)"), sent},
      {timing(R"("task_kind":"app_start","stage":"config")"), invalid},
      {timing(R"("task_kind":"import","job_kind":"import")"), invalid},
      {timing(R"("task_kind":"import","library_size_bucket":null)"), invalid},
      {timing(R"("task_kind":"grid_scroll")"), invalid},
      {histogram(TaskKind::preview_generate, SampleRate::one_in_50, FormatKind::raw), sent},
      {histogram(TaskKind::cull_decision, SampleRate::one_in_20, FormatKind::raw), invalid},
      {histogram(TaskKind::cull_decision, SampleRate::all, std::nullopt), invalid},
      {histogram(TaskKind::loupe_open, SampleRate::all, std::nullopt), invalid},
  };
  for (const auto& [input, outcome] : cases)
    EXPECT_THAT(outcome_of(input), StartsWith(outcome)) << input;
}

TEST(Buckets, ABoundBelongsToTheHigherOne) {
  using namespace std::chrono_literals;
  // A negative count lies below the first bound, 1, and so shares the bucket of 0.
  EXPECT_EQ(count_bucket(-1), CountBucket::zero);
  EXPECT_EQ(count_bucket(9), CountBucket::two_to_nine);
  EXPECT_EQ(count_bucket(1000), CountBucket::thousand_plus);
  EXPECT_EQ(duration_bucket(59'999ms), DurationBucket::ten_to_fifty_nine_seconds);
  EXPECT_EQ(name_of(bytes_bucket(1'000'000)), "1mb_to_100mb");
  EXPECT_EQ(name_of(free_space_bucket(50'000'000'000)), "50gb_plus");
  EXPECT_EQ(name_of(library_size_bucket(49'999)), "10k_to_50k");
  // The first pair is spelled out to give the list its type. 995 goes up to 1000 in steps of 10,
  // and 1049 comes down to it in steps of 100.
  for (const auto& [ms, rounded] :
       {std::pair(99U, 99U), {104, 100}, {995, 1000}, {1049, 1000}, {85'499'999, 85'000'000}}) {
    EXPECT_EQ(rounded_duration(ms), rounded);
  }
}

}  // namespace
}  // namespace vorlen::telemetry
