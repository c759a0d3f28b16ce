// One call that puts the process-wide state of the libraries back to what a
// fresh process starts with, for fixtures that share one process.
//
//   #include "support/process_reset.h"   (library quillmoss_process_reset)
#pragma once

namespace quillmoss::testsupport {

// Empties the search state (when it exists); restores the built-in index and
// cloud-play sites and the built-in profile, the real report clock, the
// built-in regex step budget, and the exchange's built-in limits, no abort and
// an empty cookie store. The installed controls and the worker are the
// fixture's own business and stay as they are. Call with no command running.
void resetProcessState();

}  // namespace quillmoss::testsupport
