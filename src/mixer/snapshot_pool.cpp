#include "mixer/snapshot_pool.h"

#include <new>
#include <utility>

namespace tallywick {

// The allocator of the shared pointers' control blocks. It holds the pool itself: the block is
// freed after the deleter (which also holds it) is gone.
template <typename T>
class PooledBlockAllocator {
 public:
  using value_type = T;

  explicit PooledBlockAllocator(std::shared_ptr<SnapshotPool> pool) : pool_(std::move(pool)) {}
  template <typename U>
  PooledBlockAllocator(const PooledBlockAllocator<U>& other) : pool_(other.pool_) {}  // NOLINT

  T* allocate(std::size_t count) { return static_cast<T*>(pool_->take_block(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) { pool_->give_back_block(block, count * sizeof(T)); }

  template <typename U>
  bool operator==(const PooledBlockAllocator<U>& other) const {
    return pool_ == other.pool_;
  }

 private:
  template <typename U>
  friend class PooledBlockAllocator;
  std::shared_ptr<SnapshotPool> pool_;
};

SnapshotPool::~SnapshotPool() {
  for (void* block : free_blocks) ::operator delete(block);
}

std::shared_ptr<const MixerSnapshot> SnapshotPool::share(std::shared_ptr<SnapshotPool>& pool,
                                                         const MixerSnapshot& snapshot) {
  if (pool == nullptr) pool = std::make_shared<SnapshotPool>();
  std::unique_ptr<MixerSnapshot> record = pool->take_record();
  *record = snapshot;
  const auto recycle = [owner = pool](const MixerSnapshot* returned) {
    // Only this pool made the record, as a non-const one.
    owner->give_back(const_cast<MixerSnapshot*>(returned));
  };
  // Should the control block fail to allocate, the deleter is called: the record goes back.
  return std::shared_ptr<const MixerSnapshot>(record.release(), recycle,
                                              PooledBlockAllocator<MixerSnapshot>(pool));
}

std::unique_ptr<MixerSnapshot> SnapshotPool::take_record() {
  {
    std::lock_guard lock(mutex);
    if (!free_records.empty()) {
      std::unique_ptr<MixerSnapshot> record = std::move(free_records.back());
      free_records.pop_back();
      return record;
    }
  }
  return std::make_unique<MixerSnapshot>();
}

void SnapshotPool::give_back(MixerSnapshot* record) {
  std::unique_ptr<MixerSnapshot> owned(record);
  std::lock_guard lock(mutex);
  if (free_records.size() < kMaxFree) free_records.push_back(std::move(owned));
}

void* SnapshotPool::take_block(std::size_t bytes) {
  {
    std::lock_guard lock(mutex);
    if (bytes == block_bytes && !free_blocks.empty()) {
      void* const block = free_blocks.back();
      free_blocks.pop_back();
      return block;
    }
  }
  return ::operator new(bytes);
}

void SnapshotPool::give_back_block(void* block, std::size_t bytes) {
  {
    std::lock_guard lock(mutex);
    if (block_bytes == 0) block_bytes = bytes;
    if (bytes == block_bytes && free_blocks.size() < kMaxFree) {
      free_blocks.push_back(block);
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace tallywick
