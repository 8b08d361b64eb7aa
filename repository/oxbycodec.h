#pragma once
// Texts that small values take in repository attributes: "key#@#value"
// configuration entries and the record-id list of WendraID ("2::17:23:").

#include <cstdint>

#include "platform/connector/rzbase.h"
#include "platform/export.h"

// out = key + separator + value. Always 0.
PVO_EXPORT int EncodeKeyValue(const char* key, const char* value, const char* separator, RzString& out);
// Splits at the first separator. 0 split; -1 for no separator, an empty key or an empty separator
// (key and value are then empty).
PVO_EXPORT int DecodeKeyValue(RzString& key, RzString& value, const char* separator, const char* text);

// "count::id:id:...". -1 for a negative count (out untouched).
PVO_EXPORT int EncodeLongArray2Str(RzString& out, int count, const std::int32_t* ids);
// Reads a record-id list. 0 with a new[] array the caller delete[]s; -1 rejected, with count 0 and
// ids null (a null or empty text leaves both untouched).
PVO_EXPORT int DecodeStr2LongArray(const char* text, int& count, std::int32_t*& ids);
