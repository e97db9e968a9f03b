#pragma once

#include "native/telemetry/standing.h"

namespace vorlen::shell {

// Answers the reporting's questions about the areas that report to it.
telemetry::Host telemetry_host(App& app, std::string interface_symbols);

}  // namespace vorlen::shell
