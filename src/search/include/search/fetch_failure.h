// What the status box says when a result page could not be fetched.
#pragma once

#include <optional>
#include <string>

#include "http/fetch.h"
#include "text/text.h"

namespace quillmoss {

// How another index site is chosen before the tool starts, as the run-time
// choices name the ways: "--index-site", "QUILLMOSS_INDEX_SITE" and the
// settings file as the user knows it ("~/..." under the home folder). The
// file is left out of the message while it is empty.
struct SiteChoiceHelp {
    std::string option;
    std::string variable;
    std::string settingsFile;
};

// The ways the run's choices name (session/run_choices.h).
SiteChoiceHelp indexSiteChoiceHelp();

// What a failure message says besides its cause.
struct FailureContext {
    DateTime when;                    // stamped first, so a repeated failure reads as new
    Text site;                        // the address the search tried, scheme and host
    std::optional<Text> listKeyword;  // engaged: the list still shows this keyword's results
    SiteChoiceHelp choosing;
};

// A message in Chinese (GBK), plain text. Its first line is the cause (with
// the HTTP status when the site answered with an error) and what the user
// can do about it in the window; the next says whose results the list still
// holds; then the time, and for a site that could not be reached, the
// address tried and how to choose another one at start-up.
Text fetchFailureMessage(const FetchOutcome& outcome, const FailureContext& context);

// "\r\n列表中仍是上一次搜索“<keyword>”的结果。": a line for a status that
// leaves the list as it was.
Text listStillShowsLine(const Text& keyword);

}  // namespace quillmoss
