#pragma once
// The attributes of an element as the loader stores them in its document, in a time that grows
// with their number times its logarithm. The library's own parser finds each new attribute by a
// search of those before it: an element of some thousand attributes took seconds.

#include <algorithm>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/RefVectorOf.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace pvo::xml {

// Gives element (borrowed, of document) the count first attributes of attributes as the scanner
// read them, held in the order of their qualified names as the library's parser holds them. The
// scanner has refused two of one name already; every attribute must be specified (a document
// type's defaults are the library's parser's to add), and the element must have none yet.
inline void storeAttributes(xercesc::DOMDocument& document, xercesc::DOMElement& element,
                            const xercesc::XMLScanner& scanner,
                            const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, XMLSize_t count) {
    using namespace xercesc;
    if (count == 0) return;
    std::vector<const XMLAttr*> sorted;
    sorted.reserve(count);
    for (XMLSize_t i = 0; i < count; ++i) sorted.push_back(attributes.elementAt(i));
    std::sort(sorted.begin(), sorted.end(), [](const XMLAttr* a, const XMLAttr* b) {
        return XMLString::compareString(a->getQName(), b->getQName()) < 0;
    });
    auto* map = static_cast<DOMAttrMapImpl*>(element.getAttributes());
    map->reserve(count);
    for (const XMLAttr* a : sorted) {
        unsigned int uri = a->getURIId();
        if (XMLString::equals(a->getName(), XMLUni::fgXMLNSString)) uri = scanner.getXMLNSNamespaceId();
        DOMAttr* attribute = document.createAttributeNS(
            uri == scanner.getEmptyNamespaceId() ? nullptr : scanner.getURIText(uri), a->getQName());
        attribute->setValue(a->getValue());
        // Appended at the end, as the order is kept: no search of the attributes before it.
        map->setNamedItemFast(attribute);
    }
}

}  // namespace pvo::xml
