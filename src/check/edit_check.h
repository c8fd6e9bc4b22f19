#pragma once

// The check of how the running host takes the console's edits. What the extension's edits rely
// on (which calls make undo points, when the host asks about touch, who tells the other control
// surfaces, what a renamed FX answers) is known partly from the host's documentation and public
// observations only; this check measures it in the host at hand, so that its first user learns
// it and can pass it on.
//
// It runs in a project tab of its own, opened for it and closed after it, and edits only there,
// through the extension's own paths: console moves and switches go through the poller exactly as
// a console's do (its gestures, its edit path, its hidden control surface), and what the host
// does is measured with the newest undo point's description and with the calls the hidden
// surface received. Each probe ends as expected, differs (with what was seen) or could not run
// (with why). The user's projects are left as they were, dirty flags included; when closing the
// tab could ask to save it, the tab stays open and the report says so.
//
// One probe needs playback: whether the host asks the surfaces about touch after fader moves
// made only through its mixer setters while it plays. The host asks between the runs of its main
// loop only, so that probe runs on the extension's timer ticks after the others, and only once
// the user agreed to let the scratch tab play. A console connecting, the scratch tab closed or no
// longer current, its playback stopped or the module unloading end it early: its playback is
// stopped and its tab left as it is, since the host may be inside its own close or quit then; the
// report says why. The undo back to its start and its close come only at its normal end, and
// only while the host's main loop runs (no modal box of the host's is open).
//
// Main thread only: the action starts it from the host's command hook, the timer advances it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/edit_check_report.h"
#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/track_poller.h"

namespace tallywick {

struct EditCheckContext {
  const ReaperApi& host;
  TrackPoller& poller;
  // Registered with the host: what it was asked is counted there, and it is the surface left
  // out when the check's edits tell the others.
  HiddenControlSurface& surface;
  // Whether a console is connected now: asked at the start and again after the question box,
  // while which the host runs on.
  std::function<bool()> console_connected;
  // The host's message box, to ask before the scratch tab plays; null when the host has none.
  ShowMessageBoxFn ask = nullptr;
};

// One run of the check, from the action to its report. Keeps a copy of the host table; the
// poller and the surface must outlive it.
class EditCheck {
 public:
  explicit EditCheck(const EditCheckContext& context);
  ~EditCheck();
  EditCheck(const EditCheck&) = delete;
  EditCheck& operator=(const EditCheck&) = delete;

  // Refuses (report().refusal) while a console is connected or has work queued, while the host
  // plays or records, or when the host lacks what the scratch tab needs. Otherwise asks whether
  // the scratch tab may play, opens it and runs every probe that needs no playback; when the
  // user agreed, the playback probe goes on on the timer's ticks, else the check ends here.
  void start();
  // One tick of the host's timer while the check is not finished: the next step of the playback
  // probe, or its early end when a console connected, the scratch tab was closed or is no
  // longer current, or its playback stopped.
  void tick(bool console_connected);
  // Ends the check now, e.g. as the module unloads or after a failure: its playback stopped, its
  // console move ended, and its tab left as it is (nothing undone, no tab switched or closed:
  // the host may be inside its own close or quit). The report says the tab was left and why.
  void stop(const std::string& why);
  // The host is about to run `command` (the command hook sees it first). A close of the check's
  // tab while it plays ends the check here, before the host's close asks anything; true when it
  // did.
  bool before_host_command(int command);

  bool finished() const;
  const EditCheckReport& report() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace tallywick
