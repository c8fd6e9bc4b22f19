/*
 * Gives an extension C-style calls for keeping texts by section and key. A call asks enter() for
 * the host, gives up with a plain result when there is none, and otherwise hands its arguments to
 * the host's ExtensionState. The calls sit in a table ordered like HostFunction, from which
 * extension_state_function_pointer picks one as an untyped pointer.
 */
#include "sim/extension_state_functions.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "sim/host_function_entry.h"

namespace tallywick::sim {
namespace {

// Building a string_view from a null pointer is undefined, so a null argument becomes an empty
// text here.
std::string_view text_or_empty(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

void SetExtState(const char* section, const char* key, const char* value, bool persist) {
  SimulatedHost* host = enter(HostFunction::SetExtState);
  if (host == nullptr) return;
  host->extension_state().set(text_or_empty(section), text_or_empty(key), text_or_empty(value),
                              persist);
}

// The host hands out its own text, valid until the next call; so does the simulator. "" when the
// key has no value.
const char* GetExtState(const char* section, const char* key) {
  // Static because the returned pointer must outlive this call; a missing host and a missing value
  // both leave it empty.
  static std::string held;
  SimulatedHost* host = enter(HostFunction::GetExtState);
  held = host != nullptr ? host->extension_state()
                               .get(text_or_empty(section), text_or_empty(key))
                               .value_or(std::string())
                         : std::string();
  return held.c_str();
}

bool HasExtState(const char* section, const char* key) {
  SimulatedHost* host = enter(HostFunction::HasExtState);
  return host != nullptr &&
         host->extension_state().get(text_or_empty(section), text_or_empty(key)).has_value();
}

void DeleteExtState(const char* section, const char* key, bool persist) {
  SimulatedHost* host = enter(HostFunction::DeleteExtState);
  if (host == nullptr) return;
  host->extension_state().remove(text_or_empty(section), text_or_empty(key), persist);
}

// The signatures the extension declares (host/reaper_types.h): a mismatch is a compile error.
template <typename Fn>
void* untyped(Fn function) {
  return reinterpret_cast<void*>(function);
}

// Counts from the first of these functions to the end of HostFunction, so they must stay the last
// ones there; an entry left out of the table below would be a null pointer.
constexpr std::size_t kExtensionStateFunctionCount =
    kHostFunctionCount - static_cast<std::size_t>(kFirstExtensionStateFunction);

const std::array<void*, kExtensionStateFunctionCount>& extension_state_function_table() {
  // In HostFunction order from kFirstExtensionStateFunction.
  static const std::array<void*, kExtensionStateFunctionCount> table = {
      untyped<SetExtStateFn>(&SetExtState),
      untyped<GetExtStateFn>(&GetExtState),
      untyped<HasExtStateFn>(&HasExtState),
      untyped<DeleteExtStateFn>(&DeleteExtState),
  };
  return table;
}

}  // namespace

void* extension_state_function_pointer(HostFunction function) {
  return function_in_table(extension_state_function_table(), kFirstExtensionStateFunction, function);
}

}  // namespace tallywick::sim
