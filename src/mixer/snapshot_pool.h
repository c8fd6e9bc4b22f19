#pragma once

// Published snapshots are immutable shared values: the poller copies its newest state into one and
// hands every connection the same one, which keeps it for as long as its console may hold that
// state. Records come back here when their last holder lets go, with their strings' and lists'
// storage, so a copy into one allocates nothing once the mixer's shape has settled.
// Any thread: the main thread takes records, whichever thread lets go last gives them back.

#include <memory>
#include <mutex>
#include <vector>

#include "model/mixer_state.h"

namespace tallywick {

class SnapshotPool {
 public:
  // Room for every record that may come back, so giving one back never allocates.
  SnapshotPool() { free.reserve(kMaxFree); }

  // An immutable copy of `snapshot` in a recycled record. `pool` is created on first use; the
  // copy keeps it alive for as long as it lives.
  static std::shared_ptr<const MixerSnapshot> share(std::shared_ptr<SnapshotPool>& pool,
                                                    const MixerSnapshot& snapshot);

 private:
  // Records kept for reuse beyond those in use: a connection holds at most two (the snapshot its
  // console acknowledged, the one in flight), the poller one published and one held back.
  static constexpr std::size_t kMaxFree = 8;

  std::unique_ptr<MixerSnapshot> take();
  void give_back(MixerSnapshot* record);

  std::mutex mutex;
  std::vector<std::unique_ptr<MixerSnapshot>> free;
};

}  // namespace tallywick
