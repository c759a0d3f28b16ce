// Turning a profile into the addresses a search fetches. Shared by the
// commands and the profile check.
#pragma once

#include <vector>

#include "http/fetch.h"
#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// The query with its placeholders filled: the keyword percent-encoded as the
// profile says, the page number as given.
Text filledQuery(const Text& query, const SiteProfile& profile, const Text& keyword, const Text& pageNumber);

BodyCharset bodyCharsetOf(PageCharset charset);

// Addresses to try in order: the one chosen at run time (or by a test) alone,
// or the profile's base address and then its mirrors.
std::vector<Text> siteAddresses(const SiteProfile& profile);

// A failure that another address of the same site may not have.
bool unreachable(const FetchOutcome& outcome);

}  // namespace quillmoss
