// The site profiles on this machine, the one chosen at start-up and the ones
// the window offers in its "站点" menu. Qt-free apart from what the caller
// prints.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "session/site_settings.h"
#include "sites/profile_catalogue.h"

namespace quillmoss {

// How the profile is named in each place it can be chosen.
inline constexpr SiteNames kProfileNames{"site", "QUILLMOSS_SITE", "site"};

// One line per profile found: id, name, file ("built in" for the built-in
// one) and "loaded" or the error, separated by tabs.
void printSiteList(const std::vector<CatalogueEntry>& entries, std::FILE* out);

// Chooses the profile the first source names (the built-in one when none
// does) and offers every loaded profile to the window. Returns one line
// saying why the choice is refused, or an empty string.
std::string chooseStartupProfile(const SiteCandidates& ids, const std::string& settingsFilePath,
                                 const std::vector<CatalogueEntry>& entries);

// The profiles of the window's "站点" menu, in the catalogue's order. Set
// before the window is built; read on the window thread.
void setSiteChoices(std::vector<std::shared_ptr<const SiteProfile>> profiles);
std::vector<std::shared_ptr<const SiteProfile>> siteChoices();

}  // namespace quillmoss
