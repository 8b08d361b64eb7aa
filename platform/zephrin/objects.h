#pragma once
// Database objects shared by the note store: the objects that attachment values name
// follow a note into another note or database, and unnamed objects go at close.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/zephrin/zephrin.h"

namespace zephrin {

// The object ID an attachment value (type word first) names; false for another value.
bool objectNamedBy(const unsigned char* value, std::uint32_t size, std::uint32_t* objectID);

// Copies the object that the value names from one file into another (or the same) and
// rewrites the ID in the value. A value that names no object, or an object that does not
// exist, is left as it is. Runs no transaction of its own.
ZSTATUS objectFollowBytes(unsigned char* value, std::uint32_t size, sqlite3* from, sqlite3* to);

// The same for a value block, inside a transaction of its own.
ZSTATUS objectFollow(ZMEMHANDLE value, sqlite3* from, sqlite3* to);

// The file connection of an open note; null for a bad handle.
sqlite3* noteConnection(ZNOTEHANDLE note);

// Frees every object that no item of a stored note names (at the close of the file).
void objectSweep(sqlite3* conn);

}  // namespace zephrin
