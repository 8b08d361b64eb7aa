// The element classes the copy factory makes for pictures, bitmaps, metafiles,
// hotspots and buttons.

#include "toolkit/richtext/vkrtsubform.h"
#include "toolkit/richtext/vkbutton.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkapplet.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkurllink.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"

// Makes an element body from its type code, and lets a container build action hotspots, buttons
// and computed text. A builder first constructs the element handle inside a try block, so that a
// refused argument, thrown as a VKSTATUS, becomes the builder's own status, and then hands the
// element to the container. A hotspot goes through WrapInHotspot, because it encloses an existing
// range between two cursors; buttons and computed text go through InsertObject at one cursor. The
// formula forms do this themselves, while the script and simple action forms share two templates.
VkRTObjectBody* VkRTNewElementBody(std::uint32_t type) {
    switch (type) {
        case VKRTTYPE_TABLE: return new VkTableBody();
        case VKRTTYPE_TABLE_CELL: return new VkTableCellBody();
        // The 16-bit constructor argument does not identify the class: sections, action hotspots,
        // buttons, popups, computed text, resource links and subforms are all given 0xFFAD. The
        // case label alone decides which class is made.
        case VKRTTYPE_SECTION: return new VkSectionBody(std::uint16_t(0xFFAD));
        case VKRTTYPE_HORIZONTAL_RULE: return new VkHorizontalRuleBody(std::uint16_t(0xFFC9));
        case VKRTTYPE_GRAPHIC: return new VkGraphicBody();
        case VKRTTYPE_CGM_METAFILE: return new VkCGMMetafileBody(std::uint16_t(0x9D));
        case VKRTTYPE_MAC_METAFILE: return new VkMacMetafileBody(std::uint16_t(0xA0));
        case VKRTTYPE_MAC_METAFILE_SEGMENT: return new VkMacMetafileSegmentBody(std::uint16_t(0x9C));
        case VKRTTYPE_PM_METAFILE: return new VkPMMetafileBody(std::uint16_t(0x9E));
        case VKRTTYPE_PM_METAFILE_SEGMENT: return new VkPMMetafileSegmentBody(std::uint16_t(0x9A));
        case VKRTTYPE_WIN_METAFILE: return new VkWinMetafileBody(std::uint16_t(0x9F));
        case VKRTTYPE_WIN_METAFILE_SEGMENT: return new VkWinMetafileSegmentBody(std::uint16_t(0x9B));
        case VKRTTYPE_BITMAP: return new VkBitmapBody(std::uint16_t(0x95));
        case VKRTTYPE_BITMAP_SEGMENT: return new VkBitmapSegmentBody(std::uint16_t(0x96));
        case VKRTTYPE_BITMAP_COLOR_TABLE: return new VkBitmapColorTableBody(std::uint16_t(0x97));
        case VKRTTYPE_BITMAP_PATTERN_TABLE: return new VkBitmapPatternTableBody(std::uint16_t(0x98));
        case VKRTTYPE_BITMAP_TRANSPARENCY_TABLE: return new VkBitmapTransparencyTableBody(std::uint16_t(0xC5));
        case VKRTTYPE_ACTION_HOTSPOT: return new VkActionHotspotBody(std::uint16_t(0xFFAD));
        case VKRTTYPE_BUTTON: return new VkButtonBody(std::uint16_t(0xFFAD));
        case VKRTTYPE_TEXT_POPUP: return new VkTextPopupBody(std::uint16_t(0xFFAD));
        case VKRTTYPE_COMPUTED_TEXT: return new VkComputedTextBody(std::uint16_t(0xFFAD));
        case VKRTTYPE_FORMULA_POPUP: return new VkFormulaPopupBody(std::uint16_t(0xFFAD));
        // The argument is the 32-bit type code itself, not a 16-bit value as in the cases around
        // it. Keep the cast: the width of the argument takes part in choosing the constructor.
        case VKRTTYPE_LINK: return new VkRTLinkBody(std::uint32_t(VKRTTYPE_LINK));
        case VKRTTYPE_RESOURCE_LINK: return new VkResourceLinkBody(std::uint16_t(0xFFAD));
        case VKRTTYPE_OLE_OBJECT: return new VkRTOLEObjectBody();
        case VKRTTYPE_OLE_OBJECT_END: return new VkRTOLEObjectEndBody(std::uint16_t(0xFFA8));
        case VKRTTYPE_ATTACHMENT: return new VkRTAttachmentBody();
        case VKRTTYPE_JAVA_APPLET: return new VkRTJavaAppletBody();
        case VKRTTYPE_ACTIVE_OBJECT: return new VkActiveObjectBody();
        case VKRTTYPE_SUBFORM: return new VkRTSubformBody(std::uint16_t(0xFFAD));
        // A type without a case gives null, not an exception, so the caller has to test the
        // result. A non-null result comes straight from new, and nothing here keeps a pointer to
        // it.
        default: return nullptr;
    }
}

// ---- Builders --------------------------------------------------------------------

VKSTATUS VkRTContainerBody::CreateActionHotspot(const VkFormula& formula, const VkRTCursor& start,
                                                const VkRTCursor& end, VkRTObject* out) {
    // Declared empty outside the try block so that the handle outlives it; the real element is
    // assigned inside, where its constructor may throw.
    VkActionHotspot hotspot;
    VKSTATUS status = 0;
    try {
        hotspot = VkActionHotspot(formula);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    status = WrapInHotspot(hotspot, start, end);
    // On an error the caller's out handle is left as it was. A status that is nonzero but no error
    // still counts as success: out is filled and the status is passed back.
    if (VkIsError(status)) return status;
    if (out) *out = hotspot;
    return status;
}

VKSTATUS VkRTContainerBody::CreateButton(const VkString& label, const VkFormula& formula, VkRTCursor* cursor,
                                         VkRTObject* out) {
    VkButton button;
    try {
        button = VkButton(label, formula);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    // The out pointer is handed on, so InsertObject reports the inserted button itself, and its
    // status is returned unchanged. The cursor is a pointer here, unlike the const range ends a
    // hotspot takes.
    return InsertObject(button, true, false, true, cursor, out);
}

namespace {

// An action hotspot around the range, from what it runs; a refused argument is
// reported, not thrown.
template <typename Program>
VKSTATUS wrapActionHotspot(VkRTContainerBody* container, const Program& program, const VkRTCursor& start,
                           const VkRTCursor& end, VkRTObject* out) {
    // Program is a script, a simple action or a list of simple actions. Its static type picks the
    // VkActionHotspot constructor at compile time, so a new kind of program needs a matching
    // constructor and a forwarding overload, but no change here.
    VkActionHotspot hotspot;
    try {
        hotspot = VkActionHotspot(program);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    VKSTATUS status = container->WrapInHotspot(hotspot, start, end);
    // out is optional and is written once the wrap has succeeded, so a failed call does not leave
    // the caller with a hotspot that encloses nothing.
    if (!VkIsError(status) && out) *out = hotspot;
    return status;
}

// A button at the cursor, likewise.
template <typename Program>
VKSTATUS insertButton(VkRTContainerBody* container, const VkString& label, const Program& program, VkRTCursor* cursor,
                      VkRTObject* out) {
    // The same two stages as for the hotspot: construct under the try block, then insert. Only
    // VKSTATUS is caught; an exception of another type passes through to the caller.
    VkButton button;
    try {
        button = VkButton(label, program);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return container->InsertObject(button, true, false, true, cursor, out);
}

}  // namespace

VKSTATUS VkRTContainerBody::CreateActionHotspot(const VkHevraScript& script, const VkRTCursor& start,
                                                const VkRTCursor& end, VkRTObject* out) {
    return wrapActionHotspot(this, script, start, end, out);
}

VKSTATUS VkRTContainerBody::CreateActionHotspot(const VkSimpleAction& action, const VkRTCursor& start,
                                                const VkRTCursor& end, VkRTObject* out) {
    return wrapActionHotspot(this, action, start, end, out);
}

VKSTATUS VkRTContainerBody::CreateActionHotspot(const VkSimpleActions& actions, const VkRTCursor& start,
                                                const VkRTCursor& end, VkRTObject* out) {
    return wrapActionHotspot(this, actions, start, end, out);
}

VKSTATUS VkRTContainerBody::CreateButton(const VkString& label, const VkHevraScript& script, VkRTCursor* cursor,
                                         VkRTObject* out) {
    return insertButton(this, label, script, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateButton(const VkString& label, const VkSimpleAction& action, VkRTCursor* cursor,
                                         VkRTObject* out) {
    return insertButton(this, label, action, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateButton(const VkString& label, const VkSimpleActions& actions, VkRTCursor* cursor,
                                         VkRTObject* out) {
    return insertButton(this, label, actions, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateComputedText(const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out) {
    // Follows the button's pattern, but keeps its own handle to the element for the result.
    VkComputedText computed;
    try {
        computed = VkComputedText(formula);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    // Null goes in place of out, so InsertObject returns no handle of its own; the one built above
    // is copied to the caller below if the insertion succeeds.
    VKSTATUS status = InsertObject(computed, true, false, true, cursor, nullptr);
    if (!VkIsError(status) && out) *out = computed;
    return status;
}
