#pragma once
// Loads a records-server result text into a DOM document. Never throws: the
// result says whether the text was parsed; failures are traced under "PvoXml".

#include <string>

#include "platform/export.h"
#include "platform/xml/dom.h"

// The caller's document is replaced by a new one, loaded from xml.
PVO_EXPORT bool loadXMLstring(pvo::xml::Document& doc, const std::string& xml);

// 4.0 when the platform's parser is ready for use, else 0.
PVO_EXPORT double GetMsxmlVersion();
