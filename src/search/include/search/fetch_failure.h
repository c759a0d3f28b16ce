// What the status box says when a result page could not be fetched.
#pragma once

#include <optional>

#include "http/fetch.h"
#include "text/text.h"

namespace quillmoss {

// What a failure message says besides its cause.
struct FailureContext {
    DateTime when;                    // stamped first, so a repeated failure reads as new
    Text site;                        // the address the search tried, scheme and host
    std::optional<Text> listKeyword;  // engaged: the list still shows this keyword's results
};

// A message in Chinese (GBK), plain text. Its first line is the cause (with
// the HTTP status when the site answered with an error) and what the user
// can do about it in the window; the next says whose results the list still
// holds; then the time, and for a site that could not be reached, the
// address tried and how to choose another one at start-up.
Text fetchFailureMessage(const FetchOutcome& outcome, const FailureContext& context);

}  // namespace quillmoss
