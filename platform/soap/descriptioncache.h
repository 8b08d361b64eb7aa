#pragma once
// Service descriptions kept across processes, as the SOAP client read them: the operations, the
// endpoint and the server's entity tag, one file per description address (whatever its server) in the user's settings
// store ($XDG_CONFIG_HOME/PVO Records/descriptions/). A process that finds one asks the server
// whether the tag is still current (If-None-Match) instead of fetching and parsing the text again;
// while the server's max-age has not run out since the description was read or confirmed, it
// asks nothing at all.
//
// The files are the user's own: the folder is made mode 0700 and each file is written 0600
// through a fresh temporary file renamed over the old one. A file that is not a plain file of
// this user with that mode (a link, another owner, a second name), or that does not read whole
// and for the same address, is ignored as if absent, and replaced by the next fetch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/soap/soapclient.h"

namespace pvo::soap::descriptioncache {

struct Entry {
    std::string tag;
    std::string endpoint;
    std::vector<Operation> operations;
    // The wall-clock span (seconds since the epoch) in which the server lets the description be
    // used without asking: from when it was read or confirmed to that plus its max-age; 0 and 0
    // when it is to be asked each time.
    std::int64_t freshFrom = 0, freshUntil = 0;
};

// Whether the entry may be used without asking the server at the time given: inside its span.
// A clock set back before the span's start asks again.
bool fresh(const Entry& entry, std::int64_t now);

// What was kept for the key, if a sound file of the user holds it.
std::optional<Entry> load(const std::string& key);
// Keeps the entry; false when it could not be written (the folder is not the user's, or a write
// failed): the cache only saves work, so a caller goes on without it.
bool store(const std::string& key, const Entry& entry);

}  // namespace pvo::soap::descriptioncache
