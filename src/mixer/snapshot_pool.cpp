#include "mixer/snapshot_pool.h"

#include <utility>

namespace tallywick {

std::shared_ptr<const MixerSnapshot> SnapshotPool::share(std::shared_ptr<SnapshotPool>& pool,
                                                         const MixerSnapshot& snapshot) {
  if (pool == nullptr) pool = std::make_shared<SnapshotPool>();
  std::unique_ptr<MixerSnapshot> record = pool->take();
  *record = snapshot;
  std::shared_ptr<SnapshotPool> owner = pool;
  // Should the shared pointer fail to allocate, it calls the deleter: the record goes back.
  return std::shared_ptr<const MixerSnapshot>(
      record.release(), [owner = std::move(owner)](const MixerSnapshot* returned) {
        // Only this pool made the record, as a non-const one.
        owner->give_back(const_cast<MixerSnapshot*>(returned));
      });
}

std::unique_ptr<MixerSnapshot> SnapshotPool::take() {
  {
    std::lock_guard lock(mutex);
    if (!free.empty()) {
      std::unique_ptr<MixerSnapshot> record = std::move(free.back());
      free.pop_back();
      return record;
    }
  }
  return std::make_unique<MixerSnapshot>();
}

void SnapshotPool::give_back(MixerSnapshot* record) {
  std::unique_ptr<MixerSnapshot> owned(record);
  std::lock_guard lock(mutex);
  if (free.size() < kMaxFree) free.push_back(std::move(owned));
}

}  // namespace tallywick
