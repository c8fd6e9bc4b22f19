/*
 * Judges what a move's end did to the trim of a track in Read mode, from values gathered
 * beforehand; it calls no host function itself. Two guards first rule out the cases where the
 * values prove nothing. After them, two independent findings, one on the host's end call and one
 * on the console's move, are joined into one verdict and one detail text.
 */
#include "check/read_end_probe.h"

#include <string>

namespace tallywick::check {

ProbeResult judge_read_end(const ReadEndSeen& seen) {
  // Has to come first: the lines below dereference `shown`.
  if (!seen.shown) {
    return could_not_run(kReadEndProbe,
                         "REAPER lacks GetTrackUIVolPan, so whether the envelope plays cannot be "
                         "told");
  }
  // The envelope counts as playing only when the shown volume differs from the trim. With a trim
  // of 1.0 and 1.0 shown, an end call storing the shown value would change nothing, so the test
  // after it would mean nothing.
  if (same_bits(*seen.shown, seen.trim_before)) {
    return could_not_run(
        kReadEndProbe,
        "the check's track showed its stored volume in Read mode (" + exact(seen.trim_before) +
            "): its volume envelope did not play (the console's Touch move wrote none?), so what "
            "a move's end does to the trim cannot be told");
  }
  const bool host_stored = !same_bits(seen.trim_after_host_end, seen.trim_before);
  // Measured against its own starting value, not `trim_before`, because the host's end call may
  // have changed the trim in between.
  const bool console_kept = same_bits(seen.trim_after_console, seen.trim_before_console);
  std::string detail =
      "expected REAPER's end call (SetTrackUIVolume with done) on a Read track whose envelope "
      "plays to store the value it is given, the envelope's, as the track's trim (D_VOL), and "
      "the console's move to leave the trim as it was all the same; seen the envelope showing " +
      exact(*seen.shown) + " over a trim of " + exact(seen.trim_before) + ", ";
  detail += host_stored ? "the end call set the trim to " + exact(seen.trim_after_host_end)
                        : std::string(
                              "the end call left the trim as it was (the extension's "
                              "putting it back is then never needed)");
  detail += console_kept
                ? std::string(", the console's move left the trim as it was")
                : ", the console's move changed the trim from " + exact(seen.trim_before_console) +
                      " to " + exact(seen.trim_after_console) +
                      " (the envelope now plays on a changed trim: please report it)";
  // Both must hold. A host whose end call leaves the trim alone is reported as differing even when
  // the console's move kept it too.
  return judged(kReadEndProbe, host_stored && console_kept, detail);
}

}  // namespace tallywick::check
