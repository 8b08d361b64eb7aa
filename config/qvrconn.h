#pragma once
// The configuration tool's records-server session: connect to the web
// services at an address, check the database against the server's data
// sources, and log in as the records server's "administrator".

#include <string>

#include "config/toolstate.h"

namespace rastel {

// Null for an empty address. Otherwise an initialised session, logged in only
// when the database and the password were both given and the login worked.
// Throws QvrError carrying text 3017 (no web services at the address), 3014
// (the database is not one of the server's data sources) or 3016 (the login
// was refused); no session is left behind then.
SessionPtr GetQvrConnection(ToolState& state, const std::string& address, const std::string& database,
                            const std::string& password);

// Replaces state.dbAliases by the server's data sources (their JNDIName), in
// the server's order. 0, or -1 after an error it traced; never throws.
int GetQvrDBAliases(ToolState& state, Qvrinterfaces* session);

}  // namespace rastel
