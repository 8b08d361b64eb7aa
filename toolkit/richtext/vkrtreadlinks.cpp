// The reader's rows for links, anchors, link hotspots and URL links.

#include "toolkit/cppapi/memory.h"
#include "toolkit/richtext/vkapplet.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtlink.h"
#include "toolkit/richtext/vkrtparse.h"
#include "toolkit/richtext/vkurllink.h"

namespace {

// Gives null when the body is of another class, so callers test the result even after checking the
// type on the stack.
VkResourceLinkBody* resourceLinkOf(const VkRTObject& object) {
    return dynamic_cast<VkResourceLinkBody*>(object.GetRTObjectBody());
}

}  // namespace

// The table is loaded once and kept for the later links. A failed load is kept too, as an empty
// table, so it is not tried again; without a rich text body the table simply stays empty. The
// parser owns what the returned pointer points to.
const VkLinks* VkRTParser::LinkTable() {
    if (!Links) {
        Links = std::make_shared<VkLinks>();
        if (RichTextBody) {
            VkThrowModeScope quiet(false);
            VKSTATUS status = RichTextBody->GetReadingLinks(Links.get());
            // A table that cannot be read leaves the links with zero ids.
            if (status) *Links = VkLinks();
        }
    }
    return Links.get();
}

// Builds the link, then settles where it belongs: adopt the frame if one is pending, hand it to a
// link hotspot or the current container, and push it if it was framed. A status thrown by the
// constructor comes back through VkRaiseStatus before the tree is touched.
VKSTATUS VkRTParser::Link(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VkDatabaseLink link;
    try {
        link = VkDatabaseLink(
            new VkRTLinkBody(signature, BlockHandle, BlockOffset + offset, length, LinkTable(), VkGetCurrentSession()));
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    // A link framed by begin and end records takes them over and waits for its end; a link
    // hotspot on top takes it as its link, framed or not.
    const bool framed = IsAdoptPending();
    auto* body = dynamic_cast<VkRTBaseContainerBody*>(link.GetRTObjectBody());
    if (!framed) {
        // A link stored without begin and end records goes back without them.
        body->TakeBeginRecord(VkRTObject(), false);
        body->TakeEndRecord(VkRTObject());
    }
    VKSTATUS status = framed ? AdoptCompositeContainer(body) : 0;
    if (VkIsError(status)) return status;
    // When the hotspot takes the link, it must not become a child of the container as well. An
    // error from the hotspot skips the add and is returned below.
    if (!HotspotTakesLink(link, &status) && !VkIsError(status)) status = AddToCurrentContainer(link);
    // An unframed link is complete with this one record, so it never goes on the stack.
    if (!VkIsError(status) && framed) status = PushContainer(link);
    return VkRaiseStatus(status);
}

// Adds the anchor as a leaf: nothing is pushed, so the records after it do not go into it.
VKSTATUS VkRTParser::AnchorLocation(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    auto* body = new VkRTElementBody(signature, BlockHandle, BlockOffset + offset, length);
    body->SetType(VKRTTYPE_ELEMENT_46);
    return AddToCurrentContainer(VkAnchorLocation(VkRTObject(body)));
}

// HotspotBegin passes kind and flags from the record it has already read. The result is a new
// element, the second record of the link on top, or a raw record.
VKSTATUS VkRTParser::ResourceLinkBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length,
                                       std::uint16_t kind, std::uint32_t flags) {
    const ZMEMHANDLE handle = BlockHandle;
    const std::uint32_t at = BlockOffset + offset;
    // This signature opens an element for kind 32 alone; kind 31, for example, is kept raw. The
    // type is not set here, as ResourceRecord chooses it later.
    if (signature == 0xFF7E) {
        if (kind != 32) return AddRawRecord(signature, offset, length);
        return OpenElement(VkRTContainer(new VkResourceLinkBody(signature, handle, at, length)));
    }
    // A begin record directly inside an open resource link is that link's second record, not a
    // nested element. If the link can no longer take it in order, it stays raw where it was
    // stored.
    if (!Stack.empty() && Stack.back().IsType(VKRTTYPE_RESOURCE_LINK)) {
        VkResourceLinkBody* link = resourceLinkOf(Stack.back());
        if (link && !link->TakesPart(VkResourceLinkBody::kSecondPart)) return AddRawRecord(signature, offset, length);
        if (link)
            return VkRaiseStatus(link->SetSecondRecord(Plain(signature, offset, length, VKRTTYPE_RESOURCE_LINK_BEGIN)));
    }
    auto* body = new VkResourceLinkBody(signature, handle, at, length);
    // The type decides what may follow: HotspotTakesLink and LinkHotspotTakesRun look for exactly
    // type 29, so a URL link, type 30, is passed over by both.
    if (flags & VKHOTSPOT_URL) {
        body->SetType(VKRTTYPE_RESOURCE_LINK_30);
        return OpenElement(VkURLLink(VkRTObject(body)));
    }
    body->SetType(VKRTTYPE_RESOURCE_LINK_29);
    return OpenElement(VkLinkHotspot(VkRTObject(body)));
}

VKSTATUS VkRTParser::ResourceRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VkRTObject resource = Plain(signature, offset, length, VKRTTYPE_RESOURCE_RECORD);
    VkCDResourceFixed fixed{};
    // A record too short for the structure fails the read here instead of being kept raw.
    VKSTATUS status = resource.GetRTObjectBody()->ReadStructure(631, &fixed, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!Stack.empty() && Stack.back().IsType(VKRTTYPE_RESOURCE_LINK)) {
        VkResourceLinkBody* link = resourceLinkOf(Stack.back());
        if (link && link->TakesPart(VkResourceLinkBody::kResourcePart)) {
            const std::uint16_t kind = fixed.Type;
            // The resource settles the type of the element around it: 1 gives type 30, 2 and 3
            // give type 29, and a value such as 4 gives the general type.
            link->SetType(kind == 1                ? VKRTTYPE_RESOURCE_LINK_30
                          : kind == 2 || kind == 3 ? VKRTTYPE_RESOURCE_LINK_29
                                                   : VKRTTYPE_RESOURCE_LINK);
            return VkRaiseStatus(link->SetResourceObject(resource));
        }
    }
    return AddToCurrentContainer(resource);
}

// A link hotspot writes its text run and its link before its contents: it takes the link
// while nothing but that run stands before it, so that the records go back in their order.
bool VkRTParser::HotspotTakesLink(const VkDatabaseLink& link, VKSTATUS* status) {
    *status = 0;
    if (!TopIsExactly(VKRTTYPE_RESOURCE_LINK_29)) return false;
    VkResourceLinkBody* hotspot = resourceLinkOf(Stack.back());
    // A link already held, attributes or an end record mean that the place for a link has passed.
    // The caller then adds it as a child.
    if (!hotspot || !hotspot->GetLink().IsNull() || hotspot->HasHTMLTagsRecord() ||
        !hotspot->GetHotspotEndRecord().IsNull())
        return false;
    VkRTObject run;
    // A single text run read as a child is turned into the hotspot's own run. With two children,
    // or one that is not a run, the link is refused and the tree stays as it is.
    if (hotspot->GetFirstChild(&run) == 0) {
        if (hotspot->GetChildCount() != 1 || !hotspot->GetTextRun().IsNull() || !run.IsType(VKRTTYPE_STYLIZED_TEXT))
            return false;
        *status = run.RemoveFromContainer();
        if (!VkIsError(*status)) *status = hotspot->SetTextRun(run);
        // Moving the run is bookkeeping of the reader, so the mark is cleared and the stored bytes
        // can be written back.
        if (!VkIsError(*status)) run.GetRTObjectBody()->SetModified(false);
    }
    // The stored records stay as they are: the link is only attached.
    if (!VkIsError(*status)) *status = hotspot->TakeLink(link);
    if (!VkIsError(*status)) *status = hotspot->SetModified(false);
    *status = VkRaiseStatus(*status);
    // True even with an error in status: the link was dealt with here, and the caller must not add
    // it again.
    return true;
}

bool VkRTParser::LinkHotspotTakesRun(const VkRTObject& run, VKSTATUS* status) {
    *status = 0;
    if (!TopIsExactly(VKRTTYPE_RESOURCE_LINK_29)) return false;
    VkResourceLinkBody* hotspot = resourceLinkOf(Stack.back());
    // With a resource held, or once the run's place has passed, the run is left to the caller.
    if (!hotspot || hotspot->HasResource() || !hotspot->TakesPart(VkResourceLinkBody::kRunPart)) return false;
    *status = VkRaiseStatus(hotspot->SetTextRun(run));
    // Reading changes nothing.
    if (!VkIsError(*status)) {
        run.GetRTObjectBody()->SetModified(false);
        *status = hotspot->SetModified(false);
    }
    return true;
}

// ---- OLE objects -----------------------------------------------------------------

bool VkRTParser::ElementTakesPart(const VkRTObject& object) {
    if (Stack.empty()) return false;
    // An active object on top settles the answer here; the OLE test below is not reached.
    if (auto* active = dynamic_cast<VkActiveObjectBody*>(Stack.back().GetRTObjectBody()))
        // A third run stays a plain child, so that nothing read is lost.
        return object.IsType(VKRTTYPE_STYLIZED_TEXT) && active->AddTextRun(object) == 0;
    if (!TopIsExactly(VKRTTYPE_OLE_OBJECT)) return false;
    auto* ole = dynamic_cast<VkRTOLEObjectBody*>(Stack.back().GetRTObjectBody());
    if (!ole) return false;
    if (object.IsType(VKRTTYPE_GRAPHIC)) {
        ole->SetPicture(object);
        return true;
    }
    if (object.IsType(VKRTTYPE_STYLIZED_TEXT)) return ole->AddTextRun(object);
    return false;
}

// Signature 0xFFA7 opens an object; whatever else is routed here is treated as an end record.
VKSTATUS VkRTParser::OLERecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (signature == 0xFFA7) {
        VkRTOLEObject ole;
        try {
            ole = VkRTOLEObject(new VkRTOLEObjectBody(signature, BlockHandle, BlockOffset + offset, length));
        } catch (VKSTATUS thrown) {
            return VkRaiseStatus(thrown);
        }
        return OpenElement(ole);
    }
    // A picture has no end record, so it can still be open above the object when the object's end
    // arrives. It is closed first to bring the object to the top. The size test guards the look at
    // the entry below.
    if (TopIsExactly(VKRTTYPE_GRAPHIC) && Stack.size() >= 2 && GetContainerAt(1).IsType(VKRTTYPE_OLE_OBJECT)) {
        VKSTATUS status = ClosePictureBefore();
        if (VkIsError(status)) return status;
    }
    // An end without its object is kept as it was stored.
    if (!TopIsExactly(VKRTTYPE_OLE_OBJECT)) return AddRawRecord(signature, offset, length);
    auto* ole = static_cast<VkRTOLEObjectBody*>(Stack.back().GetRTObjectBody());
    ole->SetEndRecord(
        VkRTOLEObjectEnd(VkRTObject(new VkRTOLEObjectEndBody(signature, BlockHandle, BlockOffset + offset, length))));
    // Without a frame the end record finishes the object at once. With one, the object stays on
    // the stack for its 0xDE, and the flag has other records refused until then.
    if (!IsCurrentOpenedByBegin()) return CloseContainer(nullptr);
    AwaitingFrameEnd = true;
    return 0;
}

VKSTATUS VkRTParser::ActiveObjectText(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // The text record belongs to the active object directly on top; with anything else there, or
    // an empty stack, it is kept raw.
    auto* active = Stack.empty() ? nullptr : dynamic_cast<VkActiveObjectBody*>(Stack.back().GetRTObjectBody());
    if (!active) return AddRawRecord(signature, offset, length);
    return VkRaiseStatus(active->SetTextRecord(Plain(signature, offset, length, 0)));
}
