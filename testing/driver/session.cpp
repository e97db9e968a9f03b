/*
 * Takes one line of JSON at a time, finds out by its keys what it asks for, and either steers one
 * of the scripted parts or passes the line to the application. Each request is counted as
 * unanswered before it is acted on, and its Reply lowers the count after writing the answer. At
 * the end, drain lets go of what a test may still hold and waits for that count to reach zero. The
 * helpers turn JSON into settings, where an absent value mostly stands for the default.
 */
#include "testing/driver/session.h"

#include <cmath>

#include "files/replace_file.h"

namespace vorlen::driver {
namespace {

// Like error(), it makes an object, which a Reply needs in order to put the request's id into it.
json::Value ok(json::Value value = nullptr) {
  return json::Object{{"ok", std::move(value)}};
}

json::Value error(std::string message) {
  return json::Object{{"error", std::move(message)}};
}

// How long a request that waits for something may wait: the seconds it gives, or ten.
std::chrono::seconds patience_in(const json::Value& given) {
  return std::chrono::seconds(given.as_i64().value_or(10));
}

// What it answers once it has waited.
json::Value reached(bool is_reached, std::string otherwise) {
  return is_reached ? ok() : error(std::move(otherwise));
}

// A relative path is taken from the driver's working directory. Anything but a string gives
// nothing, which callers read as a cancelled pick, the end of a setting, or a request of another
// kind.
std::optional<Path> path_in(const json::Value& value) {
  const std::string* path = value.as_string();
  return path != nullptr ? std::optional(std::filesystem::absolute(*path)) : std::nullopt;
}

// {"path": "a/folder", "delay_ms": 10}, or without a delay to hold every call, and perhaps
// "only_reopened": true or "only_from_parent": true, "no_entry_kinds": true for a drive whose
// listings leave out the kinds of entries, "after_looks": 2 for one that answers two looks at it
// first, and "own_drive": true for one that is a drive of its own, as a share is; null ends it.
std::optional<SlowDrive::Setting> slow_drive_setting(const json::Value& given) {
  const std::optional<Path> folder = path_in(given["path"]);
  if (!folder) return std::nullopt;
  // The second member is the delay; left at nothing, it holds every call.
  SlowDrive::Setting setting{*folder, std::nullopt,
                             given["only_reopened"].as_bool().value_or(false),
                             given["only_from_parent"].as_bool().value_or(false),
                             given["no_entry_kinds"].as_bool().value_or(false)};
  setting.own_drive = given["own_drive"].as_bool().value_or(false);
  if (const std::optional<double> looks = given["after_looks"].as_double()) {
    // The fraction is dropped, so 2.9 looks count as 2.
    setting.after_looks = static_cast<std::uint64_t>(*looks);
  }
  if (const std::optional<double> delay = given["delay_ms"].as_double()) {
    // Rounded to whole microseconds, so that fractions of a millisecond work: 0.5 becomes 500.
    setting.delay = std::chrono::microseconds(std::llround(*delay * 1000));
  }
  return setting;
}

// {"path": "a/library", "query": "SELECT …"}: the reads there of the statements whose text holds
// it; with no query, every read there. Null lets them go.
std::optional<HeldReads::Setting> held_reads_setting(const json::Value& given) {
  const std::optional<Path> folder = path_in(given["path"]);
  if (!folder) return std::nullopt;
  const std::string* query = given["query"].as_string();
  return HeldReads::Setting{*folder, query ? *query : std::string()};
}

void set_slow_drive(SlowDrive& drive, ScriptedVolumes& volumes,
                    std::optional<SlowDrive::Setting> setting) {
  // Comes first because the next line moves the setting away. A setting that is no drive of its
  // own, or none at all, also takes back the share that an earlier one made.
  volumes.set_share(setting && setting->own_drive ? std::optional(setting->folder) : std::nullopt);
  drive.set(std::move(setting));
}

// {"path": "a/folder", "label": "CARD", "uuid": "1A2B-3C4D"}, or {"path": "b", "bind": "a/folder"}.
json::Value mount_card(ScriptedVolumes& volumes, const json::Value& card) {
  // The caller must have checked that there is a path, as handle does before it comes here.
  const Path folder = *path_in(card["path"]);
  if (const std::optional<Path> bound = path_in(card["bind"])) {
    return reached(volumes.bind(*bound, folder), "no card is mounted there");
  }
  const auto text = [&](std::string_view key) {
    // An absent label or uuid becomes nothing, so the card is mounted without one.
    return json::from_value<std::string>(card[key]).ok();
  };
  volumes.mount(folder, text("label"), text("uuid"));
  return ok();
}

// What a request of the keyring's answers, or nothing for a request of something else.
std::optional<json::Value> keyring_call(ScriptedKeyring& keyring, const json::Value& request) {
  // Looked up with find, so that a null still counts as this request: it names no error and so
  // ends the failures.
  if (const json::Value* failure = request.find("keyring_fails")) {
    keyring.fail_with(json::from_value<platform::KeyringError>(*failure).ok());
    return ok();
  }
  if (const json::Value* held = request.find("keyring_held")) {
    // true, false, or "writes".
    const bool writes = held->as_string() && *held->as_string() == "writes";
    keyring.hold(writes                            ? ScriptedKeyring::Hold::writes
                 : held->as_bool().value_or(false) ? ScriptedKeyring::Hold::every_call
                                                   : ScriptedKeyring::Hold::none);
    return ok();
  }
  if (request["keyring_passed"] == true) {
    keyring.pass_waiting();
    return ok();
  }
  // The wait blocks the thread that reads the requests, so no later line is handled until it ends.
  // The call waited for has to come from work already under way on another thread.
  if (const json::Value* patience = request.find("keyring_reached")) {
    return reached(keyring.wait_for_caller(patience_in(*patience)),
                   "nothing called on the keyring");
  }
  if (request.find("keyring_items") != nullptr) return ok(json::to_value(keyring.items()));
  return std::nullopt;
}

// The answer to a request about the catalog's disk, or nothing for another request.
std::optional<json::Value> catalog_disk_call(HeldReads& held_reads, const json::Value& request) {
  if (const json::Value* reads = request.find("catalog_reads_held")) {
    held_reads.set(held_reads_setting(*reads));
    return ok();
  }
  if (const json::Value* patience = request.find("catalog_reads_reached")) {
    return reached(held_reads.wait_for_reader(patience_in(*patience)),
                   "no read of the catalog was held");
  }
  if (const json::Value* patience = request.find("catalog_openings_reached")) {
    return reached(held_reads.wait_for_opener(patience_in(*patience)),
                   "no opening of a catalog connection was held");
  }
  if (const json::Value* closes = request.find("catalog_closes_held")) {
    held_reads.hold_closes(closes->as_bool().value_or(false));
    return ok();
  }
  if (const json::Value* patience = request.find("catalog_closes_reached")) {
    return reached(held_reads.wait_for_closer(patience_in(*patience)),
                   "no close of a held connection was held");
  }
  // Tells handle that no key matched, so that it goes on to its next branch.
  return std::nullopt;
}

}  // namespace

// The first branch that matches takes the request, and further keys that would match a later one
// are ignored. Branches that use find accept any value, null among them, while those that use a
// path, a string or `true` pass over a request whose value is of another kind, which may then end
// up with the application.
void Session::handle(const std::string& line) {
  const json::Value request = json::parse(line).value_or(nullptr);
  // Comes before any branch, since each of them must answer through this reply, and answer once.
  const Reply reply = expect_reply(request["id"]);
  if (const std::string* url = request["fetch"].as_string()) {
    fetch(*url, request, reply);
  } else if (const json::Value* pick = request.find("pick")) {
    platform_.queue_pick(path_in(*pick));
    reply(ok());
  } else if (const json::Value& card = request["mount"]; path_in(card["path"])) {
    reply(mount_card(volumes_, card));
  } else if (const std::optional<Path> pulled = path_in(request["unmount"])) {
    volumes_.unmount(*pulled);
    reply(ok());
  } else if (const std::optional<Path> asked = path_in(request["unmount_asked"])) {
    // The listeners run on this thread, so the answer comes only after they have all returned.
    reply(reached(volumes_.unmount_asked(*asked), "the volume is busy"));
  } else if (const json::Value* failure = request.find("eject_fails")) {
    volumes_.fail_ejects(json::from_value<platform::Ejection>(*failure).ok());
    reply(ok());
  } else if (const json::Value* hidden = request.find("mount_table_unreadable")) {
    volumes_.hide_mount_table(hidden->as_bool().value_or(false));
    reply(ok());
  } else if (const json::Value* held = request.find("volume_changes_held")) {
    volumes_.hold_changes(held->as_bool().value_or(false));
    reply(ok());
  } else if (const json::Value* patience = request.find("volume_changes_seen")) {
    reply(reached(volumes_.wait_until_seen(patience_in(*patience)), "the card watch did not look"));
  } else if (const std::string* link = request["launch"].as_string()) {
    application_.launched_again(*link);
    reply(ok());
  } else if (std::optional<json::Value> answer = keyring_call(keyring_, request)) {
    reply(std::move(*answer));
  } else if (const json::Value* network = request.find("network")) {
    const std::string* word = network->as_string();
    // Null, or a word that names no network path, leaves nothing set, and then every question
    // about the network times out.
    platform_.set_network(word ? from_name<platform::NetworkPath>(*word) : std::nullopt);
    reply(ok());
  } else if (request["quit"] == true) {
    application_.quit_requested();
    reply(ok());
  } else if (request["quit_undrained"] == true) {
    // Only noted here. The loop that reads the requests goes on to the end of its input, and the
    // flag then makes it skip drain.
    quits_undrained_ = true;
    reply(ok());
  } else if (request["page_loads"] == true) {
    application_.page_load_started();
    reply(ok());
  } else if (const json::Array* dropped = request["drop"].as_array()) {
    std::vector<Path> paths;
    // An entry that is not a string becomes an empty path, so the number of dropped files stays as
    // given.
    for (const json::Value& path : *dropped) paths.push_back(path_in(path).value_or(""));
    application_.files_dropped(std::move(paths));
    reply(ok());
  } else if (const json::Value* slow = request.find("slow_drive")) {
    set_slow_drive(slow_drive_, volumes_, slow_drive_setting(*slow));
    reply(ok());
  } else if (const json::Value* patience = request.find("slow_drive_reached")) {
    reply(reached(slow_drive_.wait_for_caller(patience_in(*patience)),
                  "nothing called on the slow drive"));
  } else if (request["slow_drive_calls"] == true) {
    reply(ok(json::to_value(slow_drive_.calls())));
  } else if (std::optional<json::Value> answer = catalog_disk_call(held_reads_, request)) {
    reply(std::move(*answer));
  } else {
    // Everything else is the application's own call. It gets the line as it was read, not the
    // parsed request.
    application_.called(line, reply);
  }
}

// Everything held is let go before the wait, because a request stuck behind a hold could not be
// answered and the count would not reach zero. Ending the picks does the same for pickers without
// an answer. After 30 seconds it returns even if requests are still unanswered.
void Session::drain() {
  slow_drive_.set(std::nullopt);
  held_reads_.set(std::nullopt);
  held_reads_.hold_closes(false);
  volumes_.set_share(std::nullopt);
  keyring_.hold(ScriptedKeyring::Hold::none);
  volumes_.hold_changes(false);
  platform_.end_picks();
  auto unanswered = unanswered_.lock();
  unanswered.wait_for(answered_, std::chrono::seconds(30), [&] { return *unanswered == 0; });
}

// Raises the count at once, so that drain cannot see zero while a request is being worked on. The
// reply may be called from another thread, but just once: a second call would write a second line
// and lower the count again. It uses this session, which must therefore outlive it.
Session::Reply Session::expect_reply(const json::Value& id) {
  ++*unanswered_.lock();
  return [this, id](json::Value outcome) {
    // The outcome must be an object, as ok() and error() make it.
    json::Object& members = *outcome.as_object();
    // The id goes first: for request 7, {"ok": null} is written as {"id": 7, "ok": null}.
    members.insert(members.begin(), {"id", id});
    write_line(outcome);
    // Lowered only after the line is written, so that a count of zero means every answer is out.
    --*unanswered_.lock();
    answered_.notify_all();
  };
}

void Session::fetch(const std::string& url, const json::Value& options, const Reply& reply) {
  platform::SchemeRequest request = platform::SchemeRequest::from_url(url);
  if (const std::string* tag = options["if_none_match"].as_string()) request.if_none_match = *tag;
  // The target is worked out now and kept in the callback together with a copy of the reply, so
  // neither depends on this call still running.
  application_.picture_requested(std::move(request), [reply, target = path_in(options["save"])](
                                                         const platform::SchemeResponse& response) {
    // With no "save", the empty result counts as success and nothing is written.
    const IoResult<void> saved =
        target ? files::replace_file(*target, response.body) : IoResult<void>();
    if (!saved) return reply(error(saved.error().message));
    // The status is passed on as it is: a response that reports a failure is still "ok" here, and
    // its body has been saved as well. Of the body, only the size is sent.
    reply(ok(json::Object{{"status", response.status},
                          {"headers", json::to_value(response.headers)},
                          {"bytes", response.body.size()}}));
  });
}

}  // namespace vorlen::driver
