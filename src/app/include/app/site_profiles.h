// The site profiles on this machine, the one chosen at start-up and the ones
// the window offers in its "站点" menu. Qt-free apart from what the caller
// prints.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "session/run_choices.h"
#include "sites/profile_catalogue.h"

namespace quillmoss {

// One line per profile found: id, name, file ("built in" for the built-in
// one) and "loaded" or the error, separated by tabs.
void printSiteList(const std::vector<CatalogueEntry>& entries, std::FILE* out);

// Chooses the profile named at start-up, or the profiles when the choice
// names several ("a,b": searched together, in the catalogue's order); when
// none was, those remembered from the window (app/site_memory.h) if they
// still load, or else the built-in one (then without reading the profile
// folders). Returns one line saying why a named choice is refused (the
// first id that cannot be used), or an empty string.
std::string chooseStartupProfile(const RunChoices& choices);

// The profiles of the window's "站点" menu, in the catalogue's order: those
// found when a profile was chosen at start-up, or else those found at the
// first call. setSiteChoices({}) forgets them. Any thread (they lock), but
// the first siteChoices() without a start-up choice reads and parses every
// profile file: the window calls it only when the menu is first opened.
void setSiteChoices(std::vector<std::shared_ptr<const SiteProfile>> profiles);
std::vector<std::shared_ptr<const SiteProfile>> siteChoices();

}  // namespace quillmoss
