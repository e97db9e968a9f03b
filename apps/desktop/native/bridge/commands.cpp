#include "native/bridge/commands.h"

#include <fmt/core.h>

#include <algorithm>
#include <stdexcept>

#include "native/bridge/reporting.h"

namespace vorlen::bridge {
namespace {

json::Status read_member(const json::Value& given, std::string_view command, std::string_view key,
                         const json::AnyCodec& codec, void* out) {
  const json::Value* value = given.find(key);
  if (value == nullptr) {
    if (codec.is_optional) return {};
    return fail(json::Error{fmt::format("command {} missing required key {}", command, key)});
  }
  if (std::ranges::count(*given.as_object(), key, &json::Member::key) > 1) {
    return fail(json::duplicate_field(key));
  }
  return codec.read(*value, out);
}

std::string typescript_arguments(const Command& command, json::TypeScript& types) {
  if (command.keys.empty()) return "Record<string, never>";
  std::string members;
  for (std::size_t i = 0; i < command.keys.size(); ++i) {
    const json::AnyCodec& codec = *command.arguments[i];
    members += fmt::format("{}{}: {}; ", command.keys[i], codec.is_optional ? "?" : "",
                           codec.typescript(types));
  }
  return "{ " + members + "}";
}

}  // namespace

Result<void, json::Value> Command::read_argument(std::size_t position, const json::Value& given,
                                                 void* out) const {
  const std::string_view key = keys[position];
  return read_member(given, name, key, *arguments[position], out)
      .map_error([&](const json::Error& why) {
        return json::Value(
            fmt::format("invalid args `{}` for command `{}`: {}", key, name, why.message));
      });
}

json::Value Command::rejection(json::Value own_error, Failure failure) const {
  return json::Object{
      {"error", std::move(own_error)},
      {"event_id", json::to_value(reported::report_command_failure(name, failure))}};
}

void CommandTable::add(Command command) {
  const std::string_view name = command.name;
  if (command.keys.size() != command.arguments.size()) {
    throw std::logic_error(
        fmt::format("the command {} needs one key for each wire argument", name));
  }
  if (!commands_.emplace(name, std::move(command)).second) {
    throw std::logic_error(fmt::format("the command {} was added twice", name));
  }
}

void CommandTable::share_lane(std::string_view lane,
                              std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    const auto found = commands_.find(name);
    if (found == commands_.end() || found->second.mode != Mode::serial) {
      throw std::logic_error(
          fmt::format("the lane {} names {}, which is no serial command", lane, name));
    }
    found->second.lane = lane;
  }
}

void CommandTable::before_turn(std::string_view lane, const std::function<std::any(App&)>& wait) {
  bool found = false;
  for (auto& [name, command] : commands_) {
    if (command.mode != Mode::serial ||
        (command.lane.empty() ? command.name : command.lane) != lane)
      continue;
    command.before_turn = wait;
    found = true;
  }
  if (!found) throw std::logic_error(fmt::format("no serial command runs in the lane {}", lane));
}

void CommandTable::saves(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    const auto found = commands_.find(name);
    if (found == commands_.end()) {
      throw std::logic_error(fmt::format("the command {} that saves is not in the table", name));
    }
    found->second.saves = true;
  }
}

void CommandTable::reads(std::initializer_list<std::string_view> names,
                         std::initializer_list<std::string_view> queues) {
  for (const std::string_view name : names) {
    const auto found = commands_.find(name);
    if (found == commands_.end()) {
      throw std::logic_error(fmt::format("the command {} that reads is not in the table", name));
    }
    for (const std::string_view queue : queues) {
      const bool is_lane = std::ranges::any_of(commands_, [&](const auto& entry) {
        const Command& other = entry.second;
        return other.mode == Mode::serial &&
               (other.lane.empty() ? other.name : other.lane) == queue;
      });
      const bool is_set = queue == every_queue || queue == library_queues;
      if (queue != sync_queue && !is_set && !is_lane) {
        throw std::logic_error(fmt::format("{} reads {}, which is no queue", name, queue));
      }
      if (queue != sync_queue && found->second.mode == Mode::sync) {
        throw std::logic_error(fmt::format("the sync command {} may not wait for a lane", name));
      }
      found->second.reads.push_back(queue);
    }
  }
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<const Command*> CommandTable::commands() const {
  std::vector<const Command*> all;
  all.reserve(commands_.size());
  for (const auto& [name, command] : commands_) all.push_back(&command);
  return all;
}

std::string CommandTable::typescript() const {
  json::TypeScript types;
  for (const auto& [name, text] : type_docs_) types.document(name, text);
  std::string events;
  for (const auto& [name, payload] : events_)
    events += fmt::format("  \"{}\": {};\n", name, payload(types));

  // What we write is described first, so that a type used both ways promises all its keys.
  std::map<std::string_view, std::string> outcomes;
  for (const auto& [name, command] : commands_) {
    if (command.result == nullptr) continue;
    outcomes[name] =
        fmt::format("result: {}; error: {}", command.result(types), command.error(types));
  }
  types.set_input_only(true);
  for (const auto& [name, doc] : docs_) {
    if (find(name) == nullptr)
      throw std::logic_error(fmt::format("a doc comment names no command: {}", name));
  }
  std::string commands;
  for (const auto& [name, outcome] : outcomes) {
    if (const auto doc = docs_.find(name); doc != docs_.end())
      commands += fmt::format("  /** {} */\n", doc->second);
    commands += fmt::format("  {}: {{ args: {}; {} }};\n", name,
                            typescript_arguments(*find(name), types), outcome);
  }
  for (const Command::Describe describe : extra_types_) describe(types);
  for (const auto& [name, doc] : type_docs_) {
    if (!types.declares(name))
      throw std::logic_error(fmt::format("a doc comment names no exported type: {}", name));
  }

  return fmt::format(
      "// Generated by the build from the command table. Do not edit.\n\n"
      "export type Commands = {{\n{}}};\n\nexport type Events = {{\n{}}};\n\n"
      "export type ReportedError<E> = {{ error: E; event_id: string | null }};\n\n{}",
      commands, events, types.declarations());
}

}  // namespace vorlen::bridge
