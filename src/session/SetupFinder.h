#pragma once

#include "RunSession.h"

#include "prefs/SetupStore.h"

namespace zonvira {

// Finds the setups a footswitch's Program Change selects in `store`, read anew each time, so
// that a setup saved during the run is found.
RunSession::SetupFinder setupFinder(SetupStore store);

} // namespace zonvira
