// The DOM loader, with and without document type declarations allowed; what loads is
// walked and written out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/comerror.h"
#include "platform/xml/dom.h"

namespace {

std::size_t walk(const pvo::xml::Node& n, std::size_t depth) {
    if (depth > pvo::xml::kMaxDepth + 1) std::abort();
    std::size_t seen = 1;
    for (std::size_t i = 0; i < n.attributeCount(); ++i) seen += n.attributeAt(i).text().size();
    for (pvo::xml::Node c = n.firstChild(); c; c = c.nextSibling()) seen += walk(c, depth + 1);
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (pvo::xml::Doctype d : {pvo::xml::Doctype::Allowed, pvo::xml::Doctype::Refused}) {
        pvo::xml::Document doc;
        if (!doc.loadXML(text, d)) {
            if (doc.parseError().empty() || !doc.documentElement().isNull()) std::abort();
            continue;
        }
        (void)walk(doc.asNode(), 0);
        (void)doc.documentElement().text();
        pvo::xml::Document again;
        // What was written out is XML again (it carries no declaration of its own).
        if (!again.loadXML(doc.xml(), pvo::xml::Doctype::Refused)) std::abort();
    }
    return 0;
}
