#pragma once

// Published snapshots are immutable shared values: the poller copies its newest state into one and
// hands every connection the same one, which keeps it for as long as its console may hold that
// state. Records come back here when their last holder lets go, with their strings' and lists'
// storage, and so do the shared pointers' control blocks: once the mixer's shape has settled, a
// publish allocates nothing.
// Any thread: the main thread takes records, whichever thread lets go last gives them back.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "model/mixer_state.h"

namespace tallywick {

class SnapshotPool {
 public:
  // Room for every record and block that may come back, so giving one back never allocates.
  SnapshotPool() {
    free_records.reserve(kMaxFree);
    free_blocks.reserve(kMaxFree);
  }
  ~SnapshotPool();
  SnapshotPool(const SnapshotPool&) = delete;
  SnapshotPool& operator=(const SnapshotPool&) = delete;

  // An immutable copy of `snapshot` in a recycled record. `pool` is created on first use; the
  // copy keeps it alive for as long as it lives.
  static std::shared_ptr<const MixerSnapshot> share(std::shared_ptr<SnapshotPool>& pool,
                                                    const MixerSnapshot& snapshot);

 private:
  template <typename T>
  friend class PooledBlockAllocator;

  // Records kept for reuse beyond those in use: a connection holds at most two (the snapshot its
  // console acknowledged, the one in flight), the poller one published and one held back.
  static constexpr std::size_t kMaxFree = 8;

  std::unique_ptr<MixerSnapshot> take_record();
  void give_back(MixerSnapshot* record);
  // Memory for a control block; blocks of one size only are kept.
  void* take_block(std::size_t bytes);
  void give_back_block(void* block, std::size_t bytes);

  std::mutex mutex;
  std::vector<std::unique_ptr<MixerSnapshot>> free_records;
  std::vector<void*> free_blocks;
  std::size_t block_bytes = 0;
};

}  // namespace tallywick
