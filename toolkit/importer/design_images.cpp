// Image resources, which are always made anew (an old one of the name goes as the new one
// is saved), and the background pictures of forms, pages and help documents.

#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkimgres.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkgraphic.h"

using namespace pymimport;

void pymimport::readBackgroundPicture(DOMElement* picture, VkForm& form, const Text& word) {
    VkGraphic graphic;
    if (isNamed(picture, u"gif")) readPictureData(picture, graphic, 1);
    else if (isNamed(picture, u"jpeg")) readPictureData(picture, graphic, 2);
    else if (isNamed(picture, u"tamselbitmap")) readPictureData(picture, graphic, 3);
    else if (isNamed(picture, u"imageref")) readPictureRef(picture, graphic);
    else fail(PYM_ERROR_CODE(9), u"background", nameOf(picture));
    if (graphic.IsNull()) fail(PYM_ERROR_CODE(45), u"background", word);
    vk(form.SetBackgroundGraphic(graphic));
}

void PymImporter::processImageResource(Element* element) {
    if (options.getDesignOption() == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    std::vector<AttributeSlot> slots =
        designSlots({}, {u"across", u"down", u"colorizegrays", u"browsercompatible", u"imagename"});
    std::vector<DOMAttr*> attributes = attributesOf(element);
    matchAttributes(slots.data(), attributes, element, true, true);

    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"noteinfo")) child = nextElementSibling(child);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    VkString name = toVkString(attributeValue(element, u"name"), true);

    VkGraphic picture;
    if (!child) fail(PYM_ERROR_CODE(12), u"imageresource", u"gif", u"jpeg");
    if (isNamed(child, u"gif")) readPictureData(child, picture, 1);
    else if (isNamed(child, u"jpeg")) readPictureData(child, picture, 2);
    else fail(PYM_ERROR_CODE(10), u"imageresource", nameOf(child));

    VKSTATUS status = 0;
    auto* body = new VkImageResourceBody(database->GetDatabaseBody(), name, &status);
    VkImageResource resource;
    resource.VkNote::operator=(body);
    vk(status);
    // The exporter names the picture apart only when it differs from the resource's title.
    bool named = false;
    Text imageName = attributeValue(element, u"imagename", &named);
    vk(body->SetImageData(named ? toVkString(imageName, true) : name, picture));
    note = &resource;
    NullOnExit<VkNote> clearNote{note};
    if (options.getDesignOption() != PYMIMPORTOPTION_CREATE) changeUnid();
    // A new resource starts out closed to design refresh; the file says otherwise by
    // leaving "noreplace" out, since it is written only when true.
    bool noReplace = false;
    Text noReplaceText = attributeValue(element, u"noreplace", &noReplace);
    if (noReplace) noReplace = parseBoolean(noReplaceText);
    body->SetAllowDesignRefresh(noReplace ? 0 : 1, true);

    for (const AttributeSlot* slot = slots.data(); slot->name; ++slot) {
        if (slot->index < 0) continue;
        Text n = slot->name, v = attributes[static_cast<std::size_t>(slot->index)]->getValue();
        if (n == u"alias") vk(body->SetAlias(toVkString(v, true), true));
        else if (n == u"comment") vk(body->SetComment(toVkString(v, true), true));
        else if (n == u"publicaccess") body->SetPublicAccess(parseBoolean(v) ? 1 : 0, true);
        else if (n == u"language") vk(resource.SetLanguage(toVkString(v, true)));
        else if (n == u"designerversion") vk(resource.SetDesignerVersion(parseDesignerVersion(v)));
        else if (n == u"fromtemplate") vk(body->SetDesignTemplateName(toVkString(v, true), true));
        else if (n == u"hide") {
            TokenList words(v);
            for (std::uint32_t i = 0; i < words.count(); ++i) {
                const Text& w = words[i];
                if (w == u"tamsel") body->SetHiddenFromClient(1, true);
                else if (w == u"web") body->SetHiddenFromWeb(1, true);
                else if (w != u"v3" && w != u"v4") fail(PYM_ERROR_CODE(2), u"imageresource", u"hide", v);
            }
        } else if (n == u"across") vk(body->SetImagesWide(parseUnsigned(v)));
        else if (n == u"down") vk(body->SetImagesHigh(parseUnsigned(v)));
        else if (n == u"colorizegrays") body->SetColorize(parseBoolean(v) ? 1 : 0);
        else if (n == u"browsercompatible" && parseBoolean(v)) {
            VkNumbers one;
            vk(one.SetValue(1));
            vk(resource.CreateItem(VkString("$WebBrowserCompatible"), one, 0, 0x20000, nullptr));
        }
    }
    processItems(element);
    // The old one of the name goes with the new one's save, never before it: a run that
    // is killed or fails first leaves it in place.
    body->SetReplacedNote(namesakeOf(*database, DesignKind::Image, name));
    vk(resource.Save(0));
    if (setDesignLetters(resource, element)) vk(resource.Save(0));
    endNote();
}
