// The entries a run takes from the task's sitemaps (SitemapURL).
#pragma once

#include "browser/fetch/Sitemap.h"

#include <QList>

#include <functional>
#include <string>
#include <vector>

namespace linkvane {

class TLinkFilter;
class TLoadedTask;

/// Where the sitemaps of SitemapURL are read from: its addresses (separated
/// by blanks or commas) as they are, and the word "robots" (any letter
/// case) as the robots.txt of SeedURL's host. A word that is neither, or
/// "robots" without an http(s) SeedURL, adds its reason to Problems.
QList<TSitemapSource> SitemapSources(const std::string& SitemapURL, const std::string& SeedURL,
                                     std::vector<std::string>& Problems);

/// Reads the task's sitemaps for a run: fetched with the run's options
/// (User-Agent, robots.txt, host delay, the task's certificate
/// authorities), each page tested by Filter's address tests (mask and URL
/// keywords) and put in canonical form when Filter does so, each address
/// once. Every problem, and then "Read N addresses from M sitemaps", goes to
/// Warn. GoOn is called while the files are awaited (it serves events): the
/// reading ends with what it has when it answers false.
std::vector<TSitemapEntry> ReadSitemapSeeds(const TLoadedTask& Task, const TLinkFilter& Filter,
                                            const std::string& SeedURL,
                                            const std::function<bool()>& GoOn,
                                            const std::function<void(const std::string&)>& Warn);

} // namespace linkvane
