#pragma once
// Service descriptions kept across processes, as the SOAP client read them: the operations, the
// endpoint and the server's entity tag, one file per description address (whatever its server) in the user's settings
// store ($XDG_CONFIG_HOME/PVO Records/descriptions/). A process that finds one asks the server
// whether the tag is still current (If-None-Match) instead of fetching and parsing the text again.
//
// The files are the user's own: the folder is made mode 0700 and each file is written 0600
// through a fresh temporary file renamed over the old one. A file that is not a plain file of
// this user with that mode (a link, another owner, a second name), or that does not read whole
// and for the same address, is ignored as if absent, and replaced by the next fetch.

#include <optional>
#include <string>
#include <vector>

#include "platform/soap/soapclient.h"

namespace pvo::soap::descriptioncache {

struct Entry {
    std::string tag;
    std::string endpoint;
    std::vector<Operation> operations;
};

// What was kept for the key, if a sound file of the user holds it.
std::optional<Entry> load(const std::string& key);
// Keeps the entry; false when it could not be written (the folder is not the user's, or a write
// failed): the cache only saves work, so a caller goes on without it.
bool store(const std::string& key, const Entry& entry);

}  // namespace pvo::soap::descriptioncache
