#pragma once
// The importer's road for the plainest rich text of documents, which writes the stored
// records without the object tree (not installed): tests turn it off to compare the two.

#include <cstdint>

#include "platform/export.h"

namespace pymimport {

// Off: every rich text goes the object tree's way. Process-wide; on by default.
PVO_EXPORT void setDirectRichText(bool on);
// How many rich-text items the road has written in this process.
PVO_EXPORT std::uint64_t directRichTextWritten();

}  // namespace pymimport
