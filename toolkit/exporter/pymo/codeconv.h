#pragma once
// Program code of design notes as "code" elements: script sections of a text.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"

class CPymElementCursor;

// One "code" element per script section of the text (length bytes, GMBCS).
// Without section lines in the text, the whole text is the code of `plainEvent` when one
// is given, else nothing is written.
PVO_EXPORT void PymWriteScriptCode(CPymElementCursor& parent, const char* text, std::uint32_t length,
                                   const char* plainEvent = nullptr);
// The script sections of a text item; nothing when the item is missing. A lookup failure
// throws its status, an item that is not text throws 575.
PVO_EXPORT void PymWriteScriptItem(ZNOTEHANDLE note, const char* itemName, CPymElementCursor& parent);
// The note's action bar ("$V5ACTIONS", else "$ACTIONS") under the parent; shared mode for
// the database's shared-actions note. Both names join the document's item filter.
PVO_EXPORT void PymWriteActionBar(ZNOTEHANDLE note, CPymElementCursor& parent, bool shared);
// The date-time and number formats shared by fields and view columns.
PVO_EXPORT void PymWriteDateTimeFormat(const ZTFMT* format, CPymElementCursor& parent, bool omitThisYear,
                                       std::uint32_t exportFlags);
PVO_EXPORT void PymWriteNumberFormat(const ZNFMT* format, CPymElementCursor& parent, std::uint32_t exportFlags);
