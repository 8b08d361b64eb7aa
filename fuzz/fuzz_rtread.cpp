// The composite-record reader over one item value: what reads is walked and committed.
// A tree read without repair writes back exactly the bytes it was read from, whatever its
// kinds of element, and its size is what it writes; a tree the reader brought to the
// current form writes what reads again as stored and writes the same bytes again. A tree
// the handler for damaged rich text let through is written and must read again without
// it (for the kinds a repair is held to so far). A reference to a shared field cannot be
// written outside a note: a tree that holds one must refuse to commit, and with its own
// status. The first input byte chooses whether the handler is there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzhome.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkrtparse.h"
#include "toolkit/richtext/vksection.h"

namespace {

VkTamselSession& session() {
    static VkTamselSession* s = [] {
        static const std::string dir = fuzzHome("fuzz_rtread", "UserName=Fuzz Reader/Acme\n");
        auto* made = new VkTamselSession;
        if (made->Init(dir.c_str()) != 0) std::abort();
        abortOnUncaught();
        return made;
    }();
    return *s;
}

VKSTATUS goOn(void*) { return 0; }

// Reads the records (without the leading type word) into a fresh tree, which lives in
// the value: the value has to outlive it.
VKSTATUS readInto(VkRTContainer& root, VkMemoryBlock& value, const std::uint8_t* records, std::size_t size) {
    std::vector<std::uint8_t> bytes{1, 0};
    bytes.insert(bytes.end(), records, records + size);
    if (value.Allocate(std::uint32_t(bytes.size()), true) != 0) std::abort();
    if (value.Write(std::uint32_t(bytes.size()), bytes.data(), 0) != 0) std::abort();
    const VkMemoryBlock* values[] = {&value};
    return VkRTReadValues(root.GetRTContainerBody(), values, 1);
}

// The kinds a repaired tree is held to writing whole: raw records and their containers,
// text, paragraphs, sections, links, tables, OLE objects, subforms, pop-ups, action
// hotspots, rules and anchors. A repair can leave the other elements (pictures, fields,
// attachments, buttons, active objects) cut off; they are written and read again for
// what that finds.
bool repairHeld(const VkRTObject& object) {
    if (object.HasOffset()) return true;
    switch (object.GetType()) {
        case VKRTTYPE_COMPOSITE_DATA:
        case VKRTTYPE_COMPOSITE_CONTAINER:
        case VKRTTYPE_STYLIZED_TEXT:
        case VKRTTYPE_NEW_PARAGRAPH:
        case VKRTTYPE_PAB_REFERENCE:
        case VKRTTYPE_PAB_FORMULA_REFERENCE:
        case VKRTTYPE_PAB_DEFINITION:
        case VKRTTYPE_PAB_HIDE:
        case VKRTTYPE_PAB_STYLE_NAME:
        case VKRTTYPE_SECTION:
        case VKRTTYPE_TABLE:
        case VKRTTYPE_TABLE_CELL:
        case VKRTTYPE_TABLE_RECORD:
        case VKRTTYPE_OLE_OBJECT:
        case VKRTTYPE_TEXT_POPUP:
        case VKRTTYPE_COMPUTED_TEXT:
        case VKRTTYPE_FORMULA_POPUP:
        case VKRTTYPE_ACTION_HOTSPOT:
        case VKRTTYPE_HORIZONTAL_RULE:
        case VKRTTYPE_ELEMENT_46: return true;
        default:
            return object.IsType(VKRTTYPE_LINK) || object.IsType(VKRTTYPE_RESOURCE_LINK) ||
                   object.IsType(VKRTTYPE_SUBFORM);
    }
}

// Whether every object of the tree, the parts elements hold beside their children
// included, is of a kind a repair is held to.
bool allRepairHeld(VkRTObjectBody* body) {
    VkRTObject object(body);
    if (!repairHeld(object)) return false;
    if (auto* ole = dynamic_cast<VkRTOLEObjectBody*>(body))
        for (const VkRTObject* part : {&ole->GetLeadingText(), &ole->GetPicture(), &ole->GetTrailingText()})
            if (!part->IsNull() && !allRepairHeld(part->GetRTObjectBody())) return false;
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(body);
    if (!tree) return true;
    VkRTObject child;
    for (VKSTATUS s = tree->GetFirstChild(&child); s == 0 && !child.IsNull(); s = child.GetNextSibling(&child))
        if (!allRepairHeld(child.GetRTObjectBody())) return false;
    return true;
}

// A reference to a shared field read outside a note: it is bound to no shared field, and
// writing it is refused with 0xC0000020.
bool unboundReference(VkRTObjectBody* body) {
    auto* field = dynamic_cast<VkFormFieldBody*>(body);
    return field && field->IsSharedReference() && field->GetSharedField().IsNull();
}

// Whether a reference that cannot be written here stands anywhere in the tree, inside
// elements the document-order walk does not enter (a field read inside a field) too.
void findUnbound(VkRTObjectBody* body, bool* unbound) {
    if (unboundReference(body)) *unbound = true;
    if (auto* section = dynamic_cast<VkSectionBody*>(body))
        if (unboundReference(section->GetAccessField().GetRTObjectBody())) *unbound = true;
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(body);
    if (!tree) return;
    VkRTObject child;
    for (VKSTATUS s = tree->GetFirstChild(&child); s == 0 && !child.IsNull(); s = child.GetNextSibling(&child))
        findUnbound(child.GetRTObjectBody(), unbound);
}

// Every object in document order, each asked for its size and text; false when the walk
// could not see them all, or with repaired set when one is of a kind a repair is not held to.
// unbound: set when one is a reference that cannot be written here.
bool walk(VkRTContainer& root, bool repaired, bool* unbound) {
    VkRTContainerBody* body = root.GetRTContainerBody();
    VkRTObject object;
    std::size_t seen = 0;
    bool all = true;
    // A status thrown by an element's own check is an answer, not a fault of the reader.
    try {
        for (VKSTATUS s = body->GetFirstChildOfType(VKRTTYPE_OBJECT, &object); s == 0 && !object.IsNull();
             s = body->GetNextChildOfType(VkRTObject(object), VKRTTYPE_OBJECT, &object)) {
            if (++seen > 1000000) std::abort();
            try {
                if (!object.HasOffset()) (void)object.GetSize();
            } catch (VKSTATUS) {}
        }
    } catch (VKSTATUS) {
        all = false;
    }
    try {
        VkString text;
        (void)root.GetText(&text);
    } catch (VKSTATUS) {}
    findUnbound(root.GetRTContainerBody(), unbound);
    VkRTObject child;
    VkRTContainerBody* top = root.GetRTContainerBody();
    for (VKSTATUS s = top->GetFirstChild(&child); repaired && all && s == 0 && !child.IsNull();
         s = child.GetNextSibling(&child))
        all = allRepairHeld(child.GetRTObjectBody());
    return all;
}

// The records the tree writes; the buffer lives on in `keep`, where they now lie. held:
// the tree's size must be what it writes, and it must commit unless it holds a reference
// that cannot be written here (unbound), which must be refused with its own status.
std::vector<std::uint8_t> commit(VkRTContainer& root, std::unique_ptr<VkRTRecordBuffer>* keep, bool held, bool unbound,
                                 bool* committed) {
    const std::uint32_t size = root.GetSize();
    *keep = std::make_unique<VkRTRecordBuffer>(size);
    std::uint32_t next = 0;
    const VKSTATUS status = root.Commit(2, keep->get(), &next);
    *committed = status == 0 && next == size + 2;
    if (held && (unbound ? status != VKERR_NOT_INITIALIZED_OBJECT : !*committed)) std::abort();
    if (!*committed) return {};
    std::vector<std::uint8_t> out(size);
    if (size && (*keep)->GetBlock().Read(size, out.data(), 2) != 0) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 40958) return 0;
    session();
    const bool repair = data[0] & 1;
    const std::uint8_t* records = data + 1;
    const std::size_t length = size - 1;
    VkThrowModeScope quiet(false);
    session().SetGraphicHandler(repair ? goOn : nullptr);
    std::vector<std::uint8_t> written;
    bool held = false, committed = false, converted = false;
    {
        VkMemoryBlock value;
        std::unique_ptr<VkRTRecordBuffer> keep;
        VkRTContainer root(new VkRTContainerBody(0));
        if (readInto(root, value, records, length) != 0) return 0;
        bool unbound = false;
        held = walk(root, repair, &unbound);
        written = commit(root, &keep, held, unbound, &committed);
        converted = root.GetRTContainerBody()->WasConvertedOnRead();
        if (!repair && held && committed && !converted &&
            written != std::vector<std::uint8_t>(records, records + length))
            std::abort();
    }
    if (!committed) return 0;
    if (repair || (held && converted)) {
        session().SetGraphicHandler(nullptr);
        VkMemoryBlock value;
        VkRTContainer again(new VkRTContainerBody(0));
        // A repaired tree of the kinds held is whole: what it writes reads again without the
        // handler. A converted one writes the current form: that reads as stored and writes
        // the same bytes again.
        const VKSTATUS status = readInto(again, value, written.data(), written.size());
        if (status != 0 && held) std::abort();
        if (status != 0) return 0;
        bool unbound = false;
        const bool whole = walk(again, false, &unbound);
        if (!repair) {
            if (!whole || again.GetRTContainerBody()->WasConvertedOnRead()) std::abort();
            std::unique_ptr<VkRTRecordBuffer> keep;
            bool againCommitted = false;
            if (commit(again, &keep, true, unbound, &againCommitted) != written) std::abort();
        }
    }
    return 0;
}
