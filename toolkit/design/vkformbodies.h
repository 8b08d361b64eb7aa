#pragma once
// The bodies of form-class design notes (forms, subforms, pages, framesets), chosen for
// an open note by its design type.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"

class VkDatabaseBody;
class VkNoteBody;

// The body for design type 1, 2, 3 or 4; null (status untouched, handled false) for
// another type, null with the status set when the body could not be built (the note is
// then the caller's). Without strict, a form or page note without its document record
// is left to the plain note body (handled false), so untyped handles still open it.
PVO_EXPORT VkNoteBody* VkNewFormClassBody(VkDatabaseBody* database, ZNOTEHANDLE note, std::uint32_t designType,
                                          VKSTATUS* status, bool* handled, bool strict = true);
