// Stages of the poller's tick that the FX work fills in: applying the FX-slot controls and
// "reaeq_open", and reading FX chains. Until then they do nothing, and the tick already calls
// them at their places.

#include "mixer/track_poller.h"

namespace tallywick {

void TrackPoller::apply_fx_control(const ReaperApi&, MediaTrack*, const PendingControl&,
                                   TimePoint) {}

void TrackPoller::poll_fx_chain(const ReaperApi&, MediaTrack*, std::int32_t, int, TimePoint,
                                std::vector<FxState>&) {}

}  // namespace tallywick
