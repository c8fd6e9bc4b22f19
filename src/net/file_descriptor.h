#pragma once

// Sole owner of one socket descriptor: closes it on destruction, moves but never copies.

#include <utility>

#include "net/socket_platform.h"

namespace tallywick {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() { reset(); }

  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  FileDescriptor(FileDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, kInvalidSocket)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.descriptor_, kInvalidSocket));
    return *this;
  }

  int get() const { return descriptor_; }

  // Closes the held descriptor, if any, and takes `descriptor` instead.
  void reset(int descriptor = kInvalidSocket) {
    if (socket_is_valid(descriptor_)) close_socket(descriptor_);
    descriptor_ = descriptor;
  }

  explicit operator bool() const { return socket_is_valid(descriptor_); }

 private:
  int descriptor_ = kInvalidSocket;
};

}  // namespace tallywick
