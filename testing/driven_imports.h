#pragma once

#include "testing/driver.h"

// Importing through the driver, as the interface does it.
namespace vorlen::testing {

constexpr std::string_view one_shoot =
    R"({"kind": "single", "shoot": {"kind": "new", "name": "Shoot"}})";

// The arguments of a command that takes one "request".
Driver::Args as_request(const Driver::Args& fields);

// Picks a folder and answers its token.
json::Value pick_source(Driver& app, const Path& folder);
// Answers the job's id.
json::Value start_in_place(Driver& app, const json::Value& token,
                           std::string_view grouping = one_shoot);
// The phase in which the job stops.
json::Value await_job(Driver& app, const json::Value& job_id);

// All three, and the phase that it ended in.
json::Value import_in_place(Driver& app, const Path& folder, std::string_view grouping = one_shoot);

}  // namespace vorlen::testing
