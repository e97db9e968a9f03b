/*
 * Runs an import in steps that hand each other a value: the picked folder's token starts the job,
 * and the job's id picks out its progress events until it stops.
 */
#include "testing/driven_imports.h"

namespace vorlen::testing {

Driver::Args as_request(const Driver::Args& fields) {
  return json::Object{{"request", fields.value}};
}

json::Value pick_source(Driver& app, const Path& folder) {
  app.pick(folder);
  return app.ok("import_pick_source")["token"];
}

json::Value start_in_place(Driver& app, const json::Value& token, std::string_view grouping) {
  const json::Object request{
      {"token", token}, {"grouping", parse_json(grouping)}, {"mode", "in_place"}};
  return app.ok("import_start_source", as_request(request))["job_id"];
}

// Progress events passed over on the way, those of other jobs included, are used up, so a job that
// stopped during this wait cannot be awaited afterwards.
json::Value await_job(Driver& app, const json::Value& job_id) {
  return app.next_event("job-progress", [&](const json::Value& progress) {
    const json::Value& kind = progress["phase"]["kind"];
    return progress["job_id"] == job_id &&
           (kind == "completed" || kind == "cancelled" || kind == "failed" || kind == "paused");
  })["phase"];
}

json::Value import_in_place(Driver& app, const Path& folder, std::string_view grouping) {
  return await_job(app, start_in_place(app, pick_source(app, folder), grouping));
}

}  // namespace vorlen::testing
