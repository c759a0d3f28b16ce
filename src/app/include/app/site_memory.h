// The site last chosen in the window's "站点" menu, remembered for the next
// launch in $XDG_STATE_HOME/quillmoss/site (~/.local/state/... without the
// variable): one profile id on one line, or several joined by commas when
// several sites are searched together. The settings file is the user's and
// is never written; what is remembered here counts only when neither the
// command line, the environment nor that file names a site.
//
// Threads: the window thread, and start-up before the window exists.
#pragma once

#include <optional>
#include <string>

namespace quillmoss {

// Where the choice is kept; empty when there is no home to keep it in.
std::string siteMemoryPath();

// The id remembered, or nothing when none is (or what is there is not an id).
std::optional<std::string> rememberedSite();

// Remembers the profile chosen now (sites/profile_catalogue.h). A folder or
// file that cannot be written only means the choice is not remembered.
void rememberChosenSite();

}  // namespace quillmoss
