#include "records/pvoxml.h"

#include <new>

#include "records/qvrerror.h"
#include "trace/oxbytrace.h"

// The parser is part of the platform layer here; when it is up, it stands in
// for the 4.0 parser the loader asks for.
double GetMsxmlVersion() { return pvo::xml::parserAvailable() ? 4.0 : 0.0; }

bool loadXMLstring(pvo::xml::Document& doc, const std::string& xml) {
    try {
        if (GetMsxmlVersion() < 4) throw QvrError("MSXML 4.0 is not installed");
        try {
            doc = pvo::xml::Document();
        } catch (...) {
            throw QvrError("Unable to create IXMLDOMDocument object");
        }
        if (!doc.loadXML(xml)) throw QvrError("Unable to load XML to IXMLDOMDocument object");
        OxbyOutputTrace(3, "PvoXml", "loadXMLstring", "loadXML successful");
        return true;
    } catch (const QvrError& e) {
        OxbyOutputTrace(1, "PvoXml", "loadXMLstring", "exception = %s", e.what());
    } catch (...) {
        OxbyOutputTrace(1, "PvoXml", "loadXMLstring", "unknown error");
    }
    return false;
}
