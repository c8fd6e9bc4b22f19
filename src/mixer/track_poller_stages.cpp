// Stages of the poller's tick that later work fills in: applying queued channel controls and
// transport actions, reading the VU meters and reading FX chains. Until then they do nothing,
// and the tick already calls them at their places.

#include "mixer/track_poller.h"

namespace tallywick {

void TrackPoller::apply_pending_controls(const ReaperApi&) {}

void TrackPoller::apply_pending_transport_actions(const ReaperApi&) {}

void TrackPoller::poll_vu_main_thread(const ReaperApi&, TimePoint) {}

void TrackPoller::poll_fx_chain(const ReaperApi&, MediaTrack*, std::int32_t, int, TimePoint,
                                std::vector<FxState>&) {}

}  // namespace tallywick
