#pragma once

#include <any>
#include <functional>
#include <map>
#include <tuple>

#include "base/failure.h"
#include "native/bridge/app.h"

// Adds a function to the table as the command of the same name, followed by the keys of its wire
// arguments. A parameter `App&` is the application and any other `T&` the state object of that
// type; the others are read from the call, in order.
//
//   Result<ShootChangedDto, BoundaryError> shoots_rename(CatalogState&, const ShootRenameRequest&);
//   COMMAND(table, sync, shoots_rename, "request");
//
// A command answers nothing, a value, or a `Result`. Its error is reported as `classify` says and
// reaches the interface as {"error": …, "event_id": …}, unless it is `Plain`.
#define COMMAND(table, mode, function, ...) \
  (table).add<function>(#function, ::vorlen::bridge::Mode::mode, {__VA_ARGS__})

// The same for a command that changes, moves or removes what one library holds. It acts only on
// the library that the page loaded, which the call names as "library", and any other call is
// refused with the code `library_changed`, which the page answers by loading afresh.
#define LIBRARY_COMMAND(table, mode, function, ...)                             \
  (table).add<function>(#function, ::vorlen::bridge::Mode::mode, {__VA_ARGS__}, \
                        ::vorlen::bridge::Binding::loaded_library)

namespace vorlen::bridge {

enum class Mode {
  sync,   // One at a time, in order of arrival.
  async,  // Side by side; for whatever may take long or wait for the user.
  // In order too, but never behind a `sync` command; must wait for nothing but the queues that
  // `CommandTable::reads` names for it.
  urgent,
  // In order of arrival with the others of its lane, which is its own unless `share_lane` says
  // otherwise, and after the `sync` commands that came before it, yet never holding up one that
  // comes after it: for a change whose order matters but that may wait on a drive, the desktop or
  // the keyring.
  serial,
};

// The queue of the `sync` commands, as `CommandTable::reads` names it beside the lanes.
inline constexpr std::string_view sync_queue = "sync";
// That queue and every lane at once, for a command that must see every change sent before it,
// such as the quit.
inline constexpr std::string_view every_queue = "every queue";
// That queue and the lanes of the commands that act on the loaded library, for a command that
// leaves it, such as a switch: what was sent to the library must land on it first. A lane of
// application settings is not among them, since the library it leaves never reads them.
inline constexpr std::string_view library_queues = "library queues";

enum class Binding {
  any_library,
  loaded_library,  // Run under a `LibraryBinding` to the library that the call names.
};

// An error that reaches the interface as it is, and is not reported.
template <class E>
struct Plain {
  E error;
};

// A command's value, or what the interface's call is rejected with.
using Answer = Result<json::Value, json::Value>;

struct Command {
  using Describe = std::string (*)(json::TypeScript&);

  std::string_view name;
  Mode mode = Mode::sync;
  std::vector<std::string_view> keys;
  Binding binding = Binding::any_library;
  std::function<Answer(const Command&, App&, const json::Value& arguments)> run;
  // Where a `serial` command runs, one at a time with the others of its lane; when empty, a lane
  // of its own.
  std::string_view lane;
  // The queues, `sync_queue` or lanes, whose calls sent before this one must have landed before it
  // runs, since it reads what they change. A `serial` command reads `sync_queue` whatever this
  // says.
  std::vector<std::string_view> reads;
  // Whether the end of the process waits, within a bound, for a call of it that is under way.
  bool saves = false;
  // For a `serial` command: waited for before the call takes its turn in its lane, in the order of
  // the lane's calls, yet without holding up a switch or a quit, which wait for the lane alone: for
  // a look that may keep the call long, such as at the keyring. What it answers is handed in to the
  // call, which finds it through `handed_in`, so that it need not look again in its turn.
  std::function<std::any(App&)> before_turn = {};

  // For the bindings, which leave out a command without a `result`.
  std::vector<const json::AnyCodec*> arguments = {};
  // Each wire argument as its type's default writes it; a test's outline of a call.
  std::vector<json::Value (*)()> blanks = {};
  Describe result = nullptr;
  Describe error = nullptr;

  // Reads the wire argument at `position` into `out`.
  Result<void, json::Value> read_argument(std::size_t position, const json::Value& given,
                                          void* out) const;
  // Reports a failure and wraps its error.
  json::Value rejection(json::Value own_error, Failure failure) const;
};

// What the `before_turn` of the call that runs on this thread answered, while that call runs;
// nothing anywhere else.
const std::any* handed_in();

namespace detail {

template <class Parameter>
constexpr bool is_injected =
    std::is_lvalue_reference_v<Parameter> && !std::is_const_v<std::remove_reference_t<Parameter>>;

// Holds one parameter for the length of a call.
template <class Parameter>
struct Slot {
  using Type = std::remove_cvref_t<Parameter>;
  std::conditional_t<is_injected<Parameter>, Type*, Type> held{};

  static void describe(Command& command) {
    if constexpr (!is_injected<Parameter>) {
      command.arguments.push_back(&json::any_codec<Type>);
      command.blanks.push_back([] { return json::to_value(Type{}); });
    }
  }

  Result<void, json::Value> fill(const Command& command, App& app, const json::Value& given,
                                 std::size_t& position) {
    if constexpr (!is_injected<Parameter>) {
      return command.read_argument(position++, given, &held);
    } else if constexpr (std::same_as<Type, App>) {
      held = &app;
    } else {
      held = &app.state<Type>();
    }
    return {};
  }

  decltype(auto) take() {
    if constexpr (is_injected<Parameter>) {
      return *held;
    } else {
      return std::move(held);
    }
  }
};

template <class E>
struct Rejection {
  static_assert(ReportableError<E>, "a command's error needs `Failure classify(const E&)`");
  static json::Value of(const Command& command, const E& error) {
    return command.rejection(json::to_value(error), classify(error));
  }
  static std::string describe(json::TypeScript& types) {
    return "ReportedError<" + json::Codec<E>::typescript(types) + ">";
  }
};

template <class E>
struct Rejection<Plain<E>> {
  static json::Value of(const Command&, const Plain<E>& plain) {
    return json::to_value(plain.error);
  }
  static std::string describe(json::TypeScript& types) { return json::Codec<E>::typescript(types); }
};

// Turns what a command returns into its answer.
template <class Returned>
struct Outcome {
  static Answer of(const Command&, auto call) {
    if constexpr (std::is_void_v<Returned>) {
      call();
      return json::Value();
    } else {
      return json::to_value(call());
    }
  }
  static std::string result(json::TypeScript& types) {
    if constexpr (std::is_void_v<Returned>) {
      return "null";
    } else {
      return json::Codec<Returned>::typescript(types);
    }
  }
  static std::string error(json::TypeScript&) { return "never"; }
};

template <class T, class E>
struct Outcome<Result<T, E>> : Outcome<T> {
  static Answer of(const Command& command, auto call) {
    Result<T, E> result = call();
    if (!result) return fail(Rejection<E>::of(command, result.error()));
    return Outcome<T>::of(command, [&] { return std::move(result).value(); });
  }
  static std::string error(json::TypeScript& types) { return Rejection<E>::describe(types); }
};

template <class Returned, class... Parameters>
void implement(Command& command, Returned (*function)(Parameters...)) {
  (Slot<Parameters>::describe(command), ...);
  command.result = Outcome<Returned>::result;
  command.error = Outcome<Returned>::error;
  command.run = [function](const Command& self, App& app, const json::Value& given) {
    const auto fill_and_call = [&](Slot<Parameters>... slots) -> Answer {
      Result<void, json::Value> filled;
      [[maybe_unused]] std::size_t position = 0;
      (void)((filled = slots.fill(self, app, given, position)) && ...);
      if (!filled) return fail(std::move(filled).error());
      return Outcome<Returned>::of(self, [&] { return function(slots.take()...); });
    };
    return fill_and_call(Slot<Parameters>()...);
  };
}

}  // namespace detail

// Every command and event that the interface knows. Both the dispatcher and the interface's typed
// bindings follow from it.
class CommandTable {
 public:
  template <auto Function>
  void add(std::string_view name, Mode mode, std::vector<std::string_view> keys,
           Binding binding = Binding::any_library) {
    Command command{name, mode, std::move(keys), binding};
    detail::implement(command, Function);
    add(std::move(command));
  }
  void add(Command command);
  // Runs these `serial` commands in one lane, so that each keeps its order against all of them.
  void share_lane(std::string_view lane, std::initializer_list<std::string_view> names);
  // Gives each command of the lane `wait` to run before its turn, as `Command::before_turn` says.
  void before_turn(std::string_view lane, const std::function<std::any(App&)>& wait);
  // Holds each of these commands, whatever its mode, until the calls sent before it to `queues`
  // (`sync_queue`, the lanes of `serial` commands, `library_queues` or `every_queue`) have landed:
  // it reads what
  // they change, so it must see them as the user left them. A `sync` command may read no lane,
  // since the command thread must never wait on one.
  void reads(std::initializer_list<std::string_view> names,
             std::initializer_list<std::string_view> queues);
  // Marks these commands as saves that the end of the process waits for, from the call until
  // its answer: a quit, or a restart, may follow at once. Not for a command that waits on the
  // user or the desktop, whose save takes its own `WritesUnderWay::Permit`.
  void saves(std::initializer_list<std::string_view> names);
  // Gives a command a doc comment in the bindings.
  void document(std::string_view name, std::string_view text) { docs_.emplace(name, text); }
  // The same for a type that a command or an event carries.
  void document_type(std::string_view name, std::string_view text) {
    type_docs_.emplace(name, text);
  }

  // Declares an event that `App::emit` sends.
  template <json::IsRecord Payload>
  void add_event() {
    events_.emplace(event_name(json::record_of<Payload>()), json::Codec<Payload>::typescript);
  }

  // Puts a type into the bindings that no command or event mentions.
  template <class T>
  void add_type() {
    extra_types_.push_back(json::Codec<T>::typescript);
  }

  const Command* find(std::string_view name) const;
  // Every command, in order of name.
  std::vector<const Command*> commands() const;

  // The module `apps/desktop/src/ipc/bindings`.
  std::string typescript() const;

 private:
  std::map<std::string_view, Command> commands_;
  std::map<std::string_view, std::string_view> docs_;
  std::map<std::string_view, std::string_view> type_docs_;
  std::map<std::string, Command::Describe> events_;
  std::vector<Command::Describe> extra_types_;
};

}  // namespace vorlen::bridge
