#pragma once

#include "import/copy/ledger.h"
#include "import/error.h"
#include "import/progress.h"

namespace vorlen::import::copy {

// Why a run ends before all is copied.
using Stop = std::variant<Cancelled, PauseReason, ImportError>;
// Why one file gets no further: the whole run stops, or only this file fails.
using Fault = std::variant<Stop, ledger::FileError>;

template <class T = void>
using Step = Result<T, Stop>;
template <class T = void>
using FileStep = Result<T, Fault>;

}  // namespace vorlen::import::copy
