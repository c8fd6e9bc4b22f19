#pragma once

// The "fx_chain" value of a snapshot: one object per FX in chain order, with a complete ReaEQ's
// bands and its curve block. Pure; any thread may call it.

#include <span>

#include "json/json_writer.h"
#include "model/mixer_state.h"

namespace tallywick {

// An FX that is a complete ReaEQ carries its bands, the curve's validity and format and, when
// valid, the curve block in Base64; its "params" list only "Bypass" (the bands carry the rest).
// Any other FX lists every parameter. A ReaEQ whose bands hold a non-finite number is sent as a
// plain FX, so the serializer never meets infinity or not-a-number. Written as text into a
// message under way.
void write_fx_chain_value(JsonStreamWriter& out, std::span<const FxState> chain);

}  // namespace tallywick
