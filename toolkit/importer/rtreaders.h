#pragma once
// What the rich-text readers share across their files (not installed).

#include "toolkit/cppapi/vkinline.h"
#include "toolkit/importer/readers.h"

class PymParDefMap;
class VkGraphic;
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
// The bytes of a "gif" (kind 1), "jpeg" (2) or "tamselbitmap" (3) element into the picture
// (error 5 without bytes); a GIF too short for its header leaves the picture null.
void readPictureData(const DOMElement* element, VkGraphic& picture, std::uint32_t kind);
// An "imageref" into the picture: by name (its first attribute) or by formula (39, 40).
void readPictureRef(const DOMElement* element, VkGraphic& picture);
// Where a builder appends at the end of the container: null while the container is
// empty, which has no position yet.
VkRTCursor* endOf(const VkRTContainer& container, VkRTCursor* cursor);
// A subform reference's element stands in a paragraph of its own and ends with one more
// (the object layer makes both). The empty "par" just before a reference is the one the
// element takes; the "par" just after it (its "pardef" passed over) fills the one it ends
// with.
bool opensSubformParagraph(const DOMElement* par);
bool followsSubformRef(const DOMElement* par);
// The paragraph definition of that id; null when none was defined.
const VkParagraphStyle* findParagraphDefinition(const PymParDefMap* map, const Text& id);

}  // namespace pymimport
