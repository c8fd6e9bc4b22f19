#include <windows.h>

#include "support/reserved_address_space.h"

namespace tallywick::test {

// Reserved without committing: no memory and no page-file space behind it, and any access
// would fault, which is what a size check that comes first must never cause.
ReservedAddressSpace::ReservedAddressSpace(std::size_t size) {
  void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (pages == nullptr) return;
  data_ = static_cast<const char*>(pages);
  size_ = size;
}

ReservedAddressSpace::~ReservedAddressSpace() {
  if (data_ != nullptr) ::VirtualFree(const_cast<char*>(data_), 0, MEM_RELEASE);
}

}  // namespace tallywick::test
