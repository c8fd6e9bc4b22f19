#include "support/reserved_address_space.h"

#include <sys/mman.h>

namespace tallywick::test {

// Anonymous pages that nothing writes stay unbacked; MAP_NORESERVE keeps them off the
// commit charge as well.
ReservedAddressSpace::ReservedAddressSpace(std::size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) return;
  data_ = static_cast<const char*>(pages);
  size_ = size;
}

ReservedAddressSpace::~ReservedAddressSpace() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace tallywick::test
