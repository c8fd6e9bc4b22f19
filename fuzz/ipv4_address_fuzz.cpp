// parse_ipv4 on arbitrary bytes (what the host's extension state hands back may have been edited
// by hand): it must never crash, and whatever it accepts is exactly the text ipv4_text writes for
// the address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/ipv4_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto address = tallywick::parse_ipv4(text);
  if (address && tallywick::ipv4_text(*address) != text) std::abort();
  return 0;
}
