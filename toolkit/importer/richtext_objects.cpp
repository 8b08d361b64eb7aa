// Objects inside rich text: pictures (image bytes or a reference to an image resource),
// attachment icons, and buttons with their click code.
//
// Files named by the rich text are read only inside one folder: the one the caller names,
// else the imported file's own. A path that leads outside it is refused, so that an
// imported document cannot carry away files of the importing machine.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "toolkit/api/pymstream.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkbutton.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtobj.h"

using namespace pymimport;

namespace pymimport {

// Returns true only when the first child element is a code element whose own first child element
// is a formula. In the other cases *formula stays untouched, so readPictureRef can tell a missing
// formula from a given one by the result alone.
bool readImageFormula(const DOMElement* imageref, VkFormula* formula) {
    DOMElement* code = firstElementChild(imageref);
    if (!code || !isNamed(code, u"code")) return false;
    DOMElement* body = firstElementChild(code);
    if (!body || !isNamed(body, u"formula")) return false;
    *formula = parseFormulaCode(code, u"value", u"imageref");
    return true;
}

}  // namespace pymimport

// ---- files ------------------------------------------------------------------------------------

namespace {

// Error 3 for the path, with what is wrong with it after the value.
[[noreturn]] void refusePath(const Text& path, const Text& reason) {
    // The exception is first built from the error code, which fills in element, attribute and
    // value. Its finished message is then extended with the reason in brackets and put back, so
    // the error code stays the same whatever the reason.
    PymException e = PymExceptionFactory::fromCode(PYM_ERROR_CODE(3), u"attachmentref", u"path", path.c_str());
    const std::string message = std::string(e.getMessage().getNativeString()) + " (" + toNative(reason) + ")";
    PymExceptionFactory::setMessage(e, PymString(message.c_str()));
    PymThrow(e);
}

}  // namespace

// Turns the path attribute into the full path of an existing file, or throws through refusePath.
// The folder comes from the options, else from the input's name; both folder and file are brought
// to canonical form before they are compared, and the resolved path, not the given one, is
// returned for opening.
std::string PymImporter::attachmentPath(const Text& path) const {
    namespace fs = std::filesystem;
    const std::string given = toNative(path);
    fs::path folder;
    if (!options.getFileFolder().isNull()) {
        folder = options.getFileFolder().getNativeString();
    } else if (!input.isNull() && !input.getName().isNull()) {
        std::string name = input.getName().getNativeString();
        if (input.isURI() && name.rfind("file://", 0) == 0) name = name.substr(7);
        folder = fs::path(name).parent_path();
        // A bare name such as in.xml has no parent path; the file then lies in the current
        // directory.
        if (folder.empty()) folder = ".";
    } else {
        refusePath(path, u"no folder to read files from: the document was not read from a file");
    }
    std::error_code error;
    fs::path root = fs::weakly_canonical(fs::absolute(folder, error), error);
    // An absolute path is taken as it stands rather than joined to the folder, but it has to pass
    // the same comparison below. A relative one counts from the folder, not from the process's
    // current directory.
    fs::path target = fs::path(given).is_absolute() ? fs::path(given) : root / given;
    // Resolves symbolic links and ".." in the part that exists, so the comparison sees where the
    // file really lies. The weak form accepts a path whose last parts are missing, which leaves
    // the clearer "does not exist" message to the check further down.
    fs::path resolved = fs::weakly_canonical(target, error);
    if (error) resolved = target.lexically_normal();
    // Inside means every component of the folder leads the file's path.
    auto r = root.begin(), t = resolved.begin();
    // Compares whole components, not characters: with the folder /data/in, the file
    // /data/input/a.txt differs at "in" against "input", although its text begins with the
    // folder's.
    for (; r != root.end() && t != resolved.end() && *r == *t; ++r, ++t) {}
    // An empty root means that the folder could not be resolved, and then no path is accepted. If
    // the target runs out of components together with the root, it is the folder itself, which is
    // no file inside it.
    if (root.empty() || r != root.end() || t == resolved.end())
        refusePath(path, u"outside the folder files are read from: " + fromNative(root.string()));
    // The overload with an error code does not throw when the file system reports a failure. A
    // status that could not be determined counts as not existing in the next check.
    const fs::file_status status = fs::status(resolved, error);
    if (!fs::exists(status)) refusePath(path, u"the attachment file " + path + u" does not exist");
    if (fs::is_directory(status)) refusePath(path, u"the attachment file " + path + u" is a folder, not a file");
    return resolved.string();
}

// ---- pictures ---------------------------------------------------------------------------------

void pymimport::readPictureData(const DOMElement* element, VkGraphic& picture, std::uint32_t kind) {
    // The kind is the caller's: getGraphic passes 1 for gif, 2 for jpeg and 3 for tamselbitmap.
    // Only a GIF gets its size read from the bytes here.
    std::vector<std::uint8_t> bytes = decodeBase64(element);
    if (bytes.empty()) fail(PYM_ERROR_CODE(5), nameOf(element));
    // A GIF keeps its width in bytes 6 and 7 and its height in bytes 8 and 9, low byte first, so
    // ten bytes are the least that can be read. Bytes 0x40 0x01 give 0x0140, a width of 320. On
    // the early return the picture is left as the caller passed it, and getGraphic passes a null
    // one, which its callers then leave out.
    if (kind == 1) {
        // Too short for a header: no picture.
        if (bytes.size() < 10) return;
        vk(picture.CreateFromImageData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), kind));
        auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        // The size can be set only once the image data has made the picture. It is the default:
        // getGraphic runs later and overwrites it with the element's own height or width.
        vk(picture.SetImageHeight(word(8), true));
        vk(picture.SetImageWidth(word(6), true));
        return;
    }
    vk(picture.CreateFromImageData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), kind));
}

void pymimport::readPictureRef(const DOMElement* element, VkGraphic& picture) {
    std::vector<DOMAttr*> attributes = attributesOf(element);
    VkFormula formula;
    bool haveFormula = readImageFormula(element, &formula);
    // A resource name in an attribute and a formula in a code child exclude each other: both
    // together give error 40, neither gives error 39.
    if (!attributes.empty() && haveFormula) fail(PYM_ERROR_CODE(40), u"imageref");
    if (!attributes.empty()) picture = VkGraphic(toVkString(attributes[0]->getValue(), true), 0, 0, 0);
    else if (haveFormula) picture = VkGraphic(formula);
    else fail(PYM_ERROR_CODE(39), u"imageref");
}

// Reads the children in a fixed order: borders, at most one image, then at most one caption, which
// is accepted only behind an image. Any further element is an error. Without an image the result
// is a null picture, which callers must test for before using it.
VkGraphic PymImporter::getGraphic(Element* element) {
    // Zero stands for "not given", so a height or width of 0 leaves the image's own size alone.
    std::uint16_t width = 0, height = 0;
    // Cleared by the formats that must not have their size set afterwards: itemdata takes it while
    // the header is made, and for tamselbitmap the width and height attributes are not applied.
    bool applySize = true;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"height") height = parsePixels(value);
        else if (name == u"width") width = parsePixels(value);
        else if (name != u"alttext") fail(PYM_ERROR_CODE(1), u"picture", name);
    }
    VkGraphic picture;
    DOMElement* child = firstElementChild(element);
    // The DTD allows any number of borders; none has an effect here.
    while (child && isNamed(child, u"border")) child = nextElementSibling(child);
    if (child) {
        if (isNamed(child, u"gif")) readPictureData(child, picture, 1);
        else if (isNamed(child, u"jpeg")) readPictureData(child, picture, 2);
        else if (isNamed(child, u"itemdata")) {
            // Image bytes of another format, as the exporter writes them: kept under the
            // header type the element names (hexadecimal), else under 0, which is no GIF or
            // JPEG either. The size goes into the header as it is made.
            std::vector<std::uint8_t> bytes = decodeBase64(child);
            if (bytes.empty()) fail(PYM_ERROR_CODE(5), u"itemdata");
            std::uint16_t type = 0;
            bool typed = false;
            Text given = attributeValue(child, u"type", &typed);
            if (typed) {
                std::uint32_t parsed = 0;
                for (char16_t c : given) {
                    int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                         : -1;
                    // The limit is tested before the next digit is added, which keeps the value
                    // within 16 bits. For FFFF the fourth digit still finds 0xFFF and passes; a
                    // fifth finds 0xFFFF and is refused. Leading zeros do no harm.
                    if (digit < 0 || parsed > 0xFFF) fail(PYM_ERROR_CODE(3), u"itemdata", u"type", given);
                    parsed = parsed * 16 + static_cast<std::uint32_t>(digit);
                }
                // Types 1 and 2 are the kinds used for gif and jpeg, which have elements of their
                // own. An attribute that is present but empty is an error and does not count as
                // type 0.
                if (given.empty() || parsed == 1 || parsed == 2) fail(PYM_ERROR_CODE(3), u"itemdata", u"type", given);
                type = static_cast<std::uint16_t>(parsed);
            }
            vk(picture.CreateFromOtherImageData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), type, width,
                                                height));
            applySize = false;
        } else if (isNamed(child, u"tamselbitmap")) {
            readPictureData(child, picture, 3);
            applySize = false;
        } else if (isNamed(child, u"imageref")) readPictureRef(child, picture);
        else fail(PYM_ERROR_CODE(10), u"picture", nameOf(child));
        child = nextElementSibling(child);
    }
    if (child && isNamed(child, u"caption")) child = nextElementSibling(child);
    if (child) fail(PYM_ERROR_CODE(9), u"picture", nameOf(child));
    // Runs after the image is read, so the attributes win over the size from a GIF header. Each
    // side is set separately: width alone leaves the height as it was. A null picture, for example
    // from a GIF that is too short, has nothing to set a size on.
    if (applySize && !picture.IsNull()) {
        if (height) vk(picture.SetImageHeight(height, true));
        if (width) vk(picture.SetImageWidth(width, true));
    }
    return picture;
}

void PymImporter::processRTPicture(Element* element) {
    VkGraphic picture = getGraphic(element);
    // A picture without an image adds nothing.
    if (!picture.IsNull()) vk(container->Append(picture));
}

// ---- attachment icons -------------------------------------------------------------------------

namespace {

// Copies by byte count, so the result does not depend on a terminator. The empty literal stands in
// for a null text pointer, which std::string must not be given.
std::string bytesOf(const VkString& s) { return std::string(s.GetTextPtr() ? s.GetTextPtr() : "", s.GetByteCount()); }

}  // namespace

// A note an update rebuilds still holds the attachments its earlier import took from files:
// the one this attachment is to be named after goes first, so that the update replaces it
// rather than add a renamed copy (or fail on a given name). An unnamed file takes the name
// the object layer gives its n-th use in the note (a.txt, a.tx1, ...), as the first run did.
// Attachments the file's own "$FILE" items brought are the file's and stay.
void PymImporter::replaceOlderAttachment(const VkString& name, bool numbered) {
    // Without an open note there is nothing to replace. When deletedItems lists "$FILE", the
    // attachments present came with the file's own items, and none is deleted.
    VkNoteBody* body = note && note->IsOpen() ? note->GetNoteBody() : nullptr;
    if (!body || (deletedItems && deletedItems->count("$FILE"))) return;
    std::string candidate = bytesOf(name);
    // Finds the name this use will get by writing the number over the end of the original name:
    // a.txt, then a.tx1, a.tx2 and, at 10, a.t10. Each round starts again from the original, since
    // the number grows in length. A name shorter than the number becomes the number itself. A
    // given name is not numbered and is tried only as it stands.
    for (unsigned n = 1; numbered && attachedFromFiles.count(candidate) && n <= 999; ++n) {
        const std::string digits = std::to_string(n);
        candidate = bytesOf(name);
        if (candidate.size() >= digits.size())
            candidate.replace(candidate.size() - digits.size(), digits.size(), digits);
        else candidate = digits;
    }
    // A name in this set belongs to an attachment that processRTAttachment has already made from a
    // file. Deleting it would lose that new attachment, not an old one.
    if (attachedFromFiles.count(candidate)) return;
    VkString older = VkString::FromGMBCS(candidate.data(), static_cast<std::uint32_t>(candidate.size()));
    if (body->FindAttachmentBody(older)) vk(body->DeleteAttachment(older, false));
}

// Works in two ways. With a path the file is read and attached to the note; without one only an
// icon is made, which refers to an attachment by name. Both leave the icon in "inserted", and the
// caption and picture steps after them are shared.
void PymImporter::processRTAttachment(Element* element) {
    Text caption, displayName, name, path;
    for (DOMAttr* a : attributesOf(element)) {
        Text attribute = a->getName(), value = a->getValue();
        if (attribute == u"caption") caption = value;
        else if (attribute == u"displayname") displayName = value;
        else if (attribute == u"name") name = value;
        else if (attribute == u"path") path = value;
        else fail(PYM_ERROR_CODE(1), u"attachmentref", attribute);
    }
    VkRTCursor end;
    VkRTCursor* cursor = endOf(*container, &end);
    VkRTObject inserted;
    if (!path.empty()) {
        std::string file = attachmentPath(path);
        VkString native;
        vk(VkStringFromCharSet(fromNative(file).c_str(), 0, &native));
        // Has to come before CreateAttachment, because an older attachment still holding the name
        // would make the new one be renamed or refused. Without a name attribute the file's own
        // name is used, and the last argument allows numbering.
        replaceOlderAttachment(name.empty() ? VkExtractFileName(native) : toVkString(name, true), name.empty());
        vk(container->CreateAttachment(native, cursor, toVkString(name, true), true, &inserted));
        VkString made;
        // The name is read back because the object layer may have chosen another one than asked
        // for. Recording the real name lets replaceOlderAttachment spare this attachment and work
        // out the number of the next one.
        vk(VkRTAttachment(inserted).GetAttachmentName(&made));
        attachedFromFiles.insert(bytesOf(made));
        // For a file, displayname is the first choice of caption; a caption attribute or element
        // text is set later and replaces it.
        if (!displayName.empty()) {
            VkRTAttachment icon;
            icon = inserted;
            vk(icon.SetCaption(toVkString(displayName, true)));
        }
    } else {
        // Without a path the name is the only link to the attachment, so it is required here, and
        // it also serves as the display name when none is given.
        if (name.empty()) fail(PYM_ERROR_CODE(7), u"attachmentref", u"name", u"path");
        if (displayName.empty()) displayName = name;
        VkRTAttachment prepared(toVkString(displayName, true), toVkString(name, true));
        VkRTContainerBody* body = container->GetRTContainerBody();
        if (!body) vk(VKERR_NOT_INITIALIZED_OBJECT);
        vk(body->CreateAttachment(prepared, cursor, &inserted));
    }
    VkRTAttachment icon;
    icon = inserted;
    // The exporter writes the caption as the element's text: without the attribute, that
    // text is the caption, so that it survives a round trip.
    if (caption.empty()) {
        // Joins only the direct text and CDATA children, as the parser may split one text into
        // several nodes. Text inside the picture child is not taken.
        for (DOMNode* c = element->getFirstChild(); c; c = c->getNextSibling())
            if (c->getNodeType() == DOMNode::TEXT_NODE || c->getNodeType() == DOMNode::CDATA_SECTION_NODE)
                caption += c->getNodeValue();
    }
    if (!caption.empty()) vk(icon.SetCaption(toVkString(caption, true)));
    if (DOMElement* child = firstElementChild(element)) {
        if (!isNamed(child, u"picture")) fail(PYM_ERROR_CODE(10), u"attachmentref", nameOf(child));
        // A picture without an image leaves the icon its own picture.
        VkGraphic picture = getGraphic(child);
        if (!picture.IsNull()) vk(icon.SetIconPicture(picture));
        if (DOMElement* next = nextElementSibling(child)) fail(PYM_ERROR_CODE(9), u"attachmentref", nameOf(next));
    }
}

// ---- buttons ----------------------------------------------------------------------------------

void PymImporter::processRTButton(Element* element) {
    // The empty button goes into the container first, and everything after that changes it through
    // the "button" handle. HTML attributes and flag bits are collected while the attributes are
    // read and stored once afterwards; label, font and code are set as the children are met.
    VkRTCursor end;
    VkRTCursor* cursor = endOf(*container, &end);
    VkRTObject made;
    vk(container->CreateButton(VkString(), VkFormula(), cursor, &made));
    VkButton button(made);
    VkHTMLTags tags;
    // Starts with the direction in force around the button, so a button in right-to-left text gets
    // the flag without an attribute. A readingorder attribute overrides it either way.
    bool rtl = rightToLeft;
    std::uint16_t flags = 0;
    bool flagsGiven = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"name") {
            tags.SetName(toVkString(value, true));
        } else if (name == u"readingorder") {
            rtl = parseReadingOrder(value);
        } else if (name == u"width") {
            std::int32_t twips = lengthToTwipsInt(value);
            vk(button.SetUnits(2));
            vk(button.SetWidth(twips));
        } else if (name == u"widthtype") {
            // Each width type except "maximum" has a bit of its own. "maximum" is the absence of
            // all three, so it sets nothing and does not by itself cause the record to be
            // rewritten.
            if (value == u"fitcontent") flags |= 0x0800;
            else if (value == u"fixed") flags |= 0x0200;
            else if (value == u"minimum") flags |= 0x0400;
            else if (value != u"maximum") fail(PYM_ERROR_CODE(2), u"button", u"widthtype", value);
            if (value != u"maximum") flagsGiven = true;
        } else if (name == u"wraptext") {
            vk(button.SetWrapText(parseBoolean(value)));
        } else if (!readHtmlAttribute(tags, name, value)) {
            unknownAttribute(u"button", name);
        }
    }
    if (rtl) {
        flags |= 0x0100;
        flagsGiven = true;
    }
    if (!tags.IsEmpty()) vk(button.SetHTMLTags(tags));
    for (DOMNode* c = firstContentChild(element); c; c = nextContentSibling(c)) {
        if (c->getNodeType() != DOMNode::ELEMENT_NODE) {
            Text value = c->getNodeValue();
            if (!value.empty()) vk(button.SetLabel(toVkString(value, true)));
            continue;
        }
        auto* child = static_cast<DOMElement*>(c);
        if (isNamed(child, u"font")) {
            vk(button.SetFontID(getFontStyle(child).GetFontID()));
        } else if (isNamed(child, u"code")) {
            Text event = attributeValue(child, u"event");
            DOMElement* body = firstElementChild(child);
            // The first child element of the code decides its language. A code element without one
            // gets an empty kind, which matches no branch and ends in error 32.
            Text kind = body ? nameOf(body) : Text();
            if (kind == u"formula") {
                vk(button.SetFormula(parseFormulaCode(child, u"click", u"button")));
            } else if (kind == u"java") {
                fail(PYM_ERROR_CODE(32), u"java", u"button");
            } else if (kind == u"javascript") {
                // The event name is turned into the index under which the script stores its code;
                // a negative index means an event that the toolkit does not know, reported as
                // error 34.
                int index = javaScriptEventIndex(event);
                if (index < 0) fail(PYM_ERROR_CODE(34), event, u"javascript", u"button");
                VkJavaScript script;
                vk(script.SetEventCode(index, elementVkString(body, true)));
                vk(button.SetJavaScript(script));
            } else if (kind == u"hevrascript") {
                if (event == u"click") vk(button.SetScript(VkHevraScript(elementVkString(body, true))));
            } else if (kind != u"simpleaction") {
                fail(PYM_ERROR_CODE(32), kind, u"button");
            }
        } else {
            fail(PYM_ERROR_CODE(10), u"button", nameOf(child));
        }
    }
    if (flagsGiven) {
        VkButtonBody* body = button.GetButtonBody();
        if (!body || body->GetButtonRecord().IsNull()) fail(PYM_ERROR_CODE(16), u"BUTTONREC", u"button");
        VkRTObjectBody* record = body->GetButtonRecord().GetRTObjectBody();
        VkButtonRecord fixed{};
        vk(record->ReadStructure(237, &fixed, 0));
        // Replaces the whole group of bits 0x0F00 and keeps the others. With flags 0x0212 in the
        // record, right-to-left and "minimum" give 0x0500, and the result is 0x0012 | 0x0500 =
        // 0x0512. This is why the record is read before it is written.
        fixed.Flags = static_cast<std::uint16_t>((fixed.Flags & ~0x0F00) | flags);
        vk(record->WriteStructure(237, &fixed, 0));
        // The record was written directly and not through a setter of the button, so the body is
        // marked as modified here.
        vk(body->SetModified(true));
    }
}
