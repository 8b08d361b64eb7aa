#pragma once
// What the rich-text readers share across their files (not installed).

#include "toolkit/cppapi/vkinline.h"
#include "toolkit/importer/readers.h"

class PymParDefMap;
class VkParagraphStyle;
class VkRTContainer;
class VkRTCursor;

namespace pymimport {

// Elements, text and CDATA; comments and processing instructions are passed over.
bool isContent(const DOMNode* node);
DOMNode* firstContentChild(const DOMNode* node);
DOMNode* nextContentSibling(const DOMNode* node);
// The five HTML attributes that rich-text objects share; false for any other name.
bool readHtmlAttribute(VkHTMLTags& tags, const Text& name, const Text& value);
// The "value" formula of an image reference's first "code" child; false without one.
bool readImageFormula(const DOMElement* imageref, VkFormula* formula);
// Where a builder appends at the end of the container: null while the container is
// empty, which has no position yet.
VkRTCursor* endOf(const VkRTContainer& container, VkRTCursor* cursor);
// The paragraph definition of that id; null when none was defined.
const VkParagraphStyle* findParagraphDefinition(const PymParDefMap* map, const Text& id);

}  // namespace pymimport
