#pragma once

// The "vu_update" message: one published meter state as JSON text. Pure; any thread may call it.

#include <string>
#include <string_view>

#include "model/mixer_state.h"

namespace tallywick {

// The envelope's "seq" is the state's VU revision, not a per-connection counter.
std::string make_vu_update(const VuState& state, std::string_view session_id);
// The same text appended to `out` (a reused buffer keeps its capacity).
void write_vu_update(std::string& out, const VuState& state, std::string_view session_id);

}  // namespace tallywick
