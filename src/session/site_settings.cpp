#include "session/site_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#ifndef QUILLMOSS_INDEX_SITE
#error "QUILLMOSS_INDEX_SITE must name the built-in index site"
#endif
#ifndef QUILLMOSS_CLOUD_PLAY_SITE
#error "QUILLMOSS_CLOUD_PLAY_SITE must name the built-in cloud-play service"
#endif

namespace quillmoss {
namespace {

SiteAddressCheck refused(std::string problem) { return {{}, std::move(problem)}; }

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Everything an address may hold unencoded after its host (RFC 3986 pchar and '/').
bool isPathCharacter(char c) {
    return isAsciiAlnum(c) || std::string_view("-._~%!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

std::string checkHost(std::string_view host) {
    if (host.empty()) return "the host is missing";
    if (host.front() == '[') {
        if (host.size() < 3) return "the host is missing";
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return "the IPv6 host may hold only hexadecimal digits, ':' and '.'";
        }
        return {};
    }
    for (char c : host) {
        if (!isAsciiAlnum(c) && c != '-' && c != '.' && c != '_')
            return "the host may hold only letters, digits, '-', '_' and '.'";
    }
    if (host.front() == '.' || host.front() == '-') return "the host cannot start with '.' or '-'";
    return {};
}

std::string checkPort(std::string_view port) {
    if (port.empty()) return "the port after ':' is missing";
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (end != port.data() + port.size() || error == std::errc::invalid_argument)
        return "the port must be a number";
    if (error == std::errc::result_out_of_range || value < 1 || value > 65535)
        return "the port must be from 1 to 65535";
    return {};
}

// Host and optional port, without user info.
std::string checkAuthority(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) return "a user name or password is not accepted";
    size_t hostEnd = authority.find(':');
    if (authority.starts_with('[')) {
        hostEnd = authority.find(']');
        if (hostEnd == std::string_view::npos) return "the IPv6 host is not closed by ']'";
        ++hostEnd;
    }
    const std::string_view host = authority.substr(0, hostEnd);
    if (std::string problem = checkHost(host); !problem.empty()) return problem;
    if (hostEnd >= authority.size()) return {};
    if (authority[hostEnd] != ':') return "only ':' and a port may follow the IPv6 host";
    return checkPort(authority.substr(hostEnd + 1));
}

std::string checkPath(std::string_view path) {
    const size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos)
        return path[cut] == '?' ? "a query ('?...') is not accepted" : "a fragment ('#...') is not accepted";
    for (char c : path) {
        if (!isPathCharacter(c)) return std::string("the path holds '") + c + "', which must be percent-encoded";
    }
    return {};
}

// The value quoted on one line: quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string describeOrigin(SiteOrigin origin, const SiteNames& names, const std::string& filePath) {
    switch (origin) {
    case SiteOrigin::commandLine: return "option --" + std::string(names.option);
    case SiteOrigin::environment: return "environment variable " + std::string(names.variable);
    case SiteOrigin::settingsFile: return "settings file " + filePath + ", key " + std::string(names.fileKey);
    case SiteOrigin::builtIn: break;
    }
    return "built-in value";
}

// The first source that names the site, or the built-in value.
ChosenSite firstGiven(const SiteCandidates& candidates, const std::string& builtIn) {
    if (candidates.commandLine) return {*candidates.commandLine, SiteOrigin::commandLine};
    if (candidates.environment && !candidates.environment->empty())
        return {*candidates.environment, SiteOrigin::environment};
    if (candidates.settingsFile) return {*candidates.settingsFile, SiteOrigin::settingsFile};
    return {builtIn, SiteOrigin::builtIn};
}

// Checks the given value in place; returns the refusal line, empty when accepted.
std::string settle(ChosenSite& site, const SiteNames& names, const std::string& filePath) {
    if (site.origin == SiteOrigin::builtIn) return {};
    SiteAddressCheck check = checkSiteAddress(site.address);
    if (!check.accepted()) {
        return describeOrigin(site.origin, names, filePath) + ": " + quoted(site.address) + " is refused: " +
               check.problem;
    }
    site.address = std::move(check.address);
    return {};
}

std::mutex chosenMutex;
std::optional<SiteSettings> chosen;

}  // namespace

SiteAddressCheck checkSiteAddress(std::string_view value) {
    if (value.empty()) return refused("it is empty");
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return refused("it holds a space or a control character");
        if (byte >= 0x80) return refused("it holds a character outside ASCII, which must be percent-encoded");
    }
    const size_t schemeEnd = value.find("://");
    if (schemeEnd == std::string_view::npos) return refused("it does not start with http:// or https://");
    const std::string scheme = lowered(value.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return refused("the scheme must be http or https");

    const std::string_view rest = value.substr(schemeEnd + 3);
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    if (std::string problem = checkAuthority(rest.substr(0, authorityEnd)); !problem.empty()) return refused(problem);
    if (std::string problem = checkPath(rest.substr(authorityEnd)); !problem.empty()) return refused(problem);

    std::string_view address = value;
    while (address.ends_with('/')) address.remove_suffix(1);
    return {std::string(address), {}};
}

SiteSettings builtInSiteSettings() {
    return {{QUILLMOSS_INDEX_SITE, SiteOrigin::builtIn}, {QUILLMOSS_CLOUD_PLAY_SITE, SiteOrigin::builtIn}};
}

SiteSettingsOutcome resolveSiteSettings(const SiteSettingsInput& input) {
    const SiteSettings builtIn = builtInSiteSettings();
    SiteSettings settings{firstGiven(input.indexSite, builtIn.indexSite.address),
                          firstGiven(input.cloudPlaySite, builtIn.cloudPlaySite.address)};
    for (std::string refusal : {settle(settings.indexSite, kIndexSiteNames, input.settingsFilePath),
                                settle(settings.cloudPlaySite, kCloudPlaySiteNames, input.settingsFilePath)}) {
        if (!refusal.empty()) return {std::nullopt, std::move(refusal)};
    }
    return {std::move(settings), {}};
}

void chooseSiteSettings(const SiteSettings& settings) {
    std::lock_guard lock(chosenMutex);
    chosen = settings;
}

SiteSettings chosenSiteSettings() {
    std::lock_guard lock(chosenMutex);
    return chosen ? *chosen : builtInSiteSettings();
}

Text chosenIndexSite() { return Text(chosenSiteSettings().indexSite.address); }

Text chosenCloudPlaySite() { return Text(chosenSiteSettings().cloudPlaySite.address); }

}  // namespace quillmoss
