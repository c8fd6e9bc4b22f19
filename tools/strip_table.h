#pragma once

// The text of the console's live view: one line per channel strip plus the transport and the
// master, as `tallywick-console watch` draws it.

#include <string>
#include <vector>

#include "snapshot_view.h"
#include "vu_view.h"

namespace tallywick {

// "C" for centre, else "L<n>" or "R<n>".
std::string format_pan(std::int32_t pan_percent);

// The view's lines, without terminal control codes. With `meters`, each metered strip gets a
// level bar (and "C" while its compressor reduces gain), the master its channel bar and its
// left and right main meters, and the metered selected strip a preamp and gain-reduction line.
std::vector<std::string> render_strip_table(const SnapshotView& snapshot,
                                            const VuView* meters = nullptr);

}  // namespace tallywick
