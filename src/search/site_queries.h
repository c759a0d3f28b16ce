// Turning a profile into the addresses a search fetches. Shared by the
// commands and the profile check.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "http/fetch.h"
#include "search/fetch_failure.h"
#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// The query with its placeholders filled: the keyword percent-encoded as the
// profile says, the page number as given.
Text filledQuery(const Text& query, const SiteProfile& profile, const Text& keyword, const Text& pageNumber);

// The query of page `page` (1 is the first) as the list shows it. The first
// page has a query of its own. Without a numbering "{page}" counts the pages
// after the first; with one, as the profile says.
Text shownPageQuery(const SiteProfile& profile, const Text& keyword, int32_t page);

// The site as messages name it: a profile by its name, the built-in one by
// the address it searches.
Text siteName(const SiteProfile& profile);

// Addresses to try in order: the one chosen at run time (or by a test) alone,
// or the profile's base address and then its mirrors. The address chosen at
// run time stands in for the one site searched: a site searched beside
// others (`searchedAlone` false) keeps its own addresses.
std::vector<Text> siteAddresses(const SiteProfile& profile, bool searchedAlone = true);

struct FetchedPage {
    Text body;
    Text address;  // where it came from
    CharsetChoice charset;  // what it was read in
    // The body's bytes when it was read as UTF-8 for a rows profile, which
    // parses those as they are; empty otherwise.
    std::string utf8Body;
};

struct FailedAttempt {
    Text site;  // the address tried
    Text url;
    FetchOutcome outcome;
};

// The result page at `query`, from the first of siteAddresses() that answers
// with it. An address that cannot be reached hands over to the next; any other
// failure ends the attempts. Without a page, `failures` holds every attempt
// (never none).
struct SiteFetch {
    std::optional<FetchedPage> page;
    std::vector<FailedAttempt> failures;
};
SiteFetch fetchFromSite(const SiteProfile& profile, const Text& query, const std::stop_token& stop = {},
                        bool searchedAlone = true);

}  // namespace quillmoss
