#pragma once

#include "base/json/typescript.h"

namespace vorlen::telemetry {

// Tells the interface's developers, in the bindings, what the less obvious names mean.
void document_vocabulary(json::TypeScript& types);

}  // namespace vorlen::telemetry
