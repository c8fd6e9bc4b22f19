#pragma once

// The "fx_chain" value built as a JsonValue tree, field by field, apart from the streaming writer
// that the server uses: tests inspect its members and compare the writer's bytes with its dump.

#include <span>

#include "json/json_value.h"
#include "model/mixer_state.h"

namespace tallywick {

// The same rules as write_fx_chain_value: a complete, finite ReaEQ carries its bands, the curve's
// validity and format and, when valid, the curve block in Base64, and lists only "Bypass"; any
// other FX lists every parameter.
JsonValue make_fx_chain_value(std::span<const FxState> chain);

}  // namespace tallywick
