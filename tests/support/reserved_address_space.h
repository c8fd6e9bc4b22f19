#pragma once

// A range of address space that is reserved but never touched, so that even gigabytes cost no
// memory: for code that must refuse a size before reading a byte. One source file per system.

#include <cstddef>

namespace tallywick::test {

class ReservedAddressSpace {
 public:
  explicit ReservedAddressSpace(std::size_t size);
  ~ReservedAddressSpace();
  ReservedAddressSpace(const ReservedAddressSpace&) = delete;
  ReservedAddressSpace& operator=(const ReservedAddressSpace&) = delete;

  // Null when the system refused the reservation.
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tallywick::test
