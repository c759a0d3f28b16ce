// Host, port and path of a URL with or without a scheme, and the check of a
// site's address as the user or a profile gives it.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace quillmoss {

// These never fail.
Text urlHost(const Text& url, bool registeredDomainOnly = false, bool keepPort = false);
int32_t urlPort(const Text& url);
Text urlPath(const Text& url);

// An accepted address has its trailing slashes dropped; otherwise `problem`
// says what is wrong with it.
struct SiteAddressCheck {
    std::string address;
    std::string problem;
    bool accepted() const { return problem.empty(); }
};

// http or https, a host (name, IPv4 or bracketed IPv6), an optional port from
// 1 to 65535 and an optional path prefix; no user info, query or fragment.
SiteAddressCheck checkSiteAddress(std::string_view value);

}  // namespace quillmoss
