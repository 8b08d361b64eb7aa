#pragma once
// The resource library: every user-visible text of the libraries by number.
//
// The texts are kept in texts.txt beside this header, one "id text" line per
// text under a "[language]" heading; the library is built from that table.
// The language is PVO_LANG when it names one of the table's languages,
// otherwise "en". A text missing in the language falls back to English; an
// unknown id gives the empty text.

#include <string>

#include "platform/export.h"

// The text of that id in the language, UTF-8 (a copy); the language's code, as "en".
PVO_EXPORT std::string PvoLoadString(unsigned id);
PVO_EXPORT std::string PvoGetLang();
