// The rich-text record reader and its dispatch table.

#include "toolkit/richtext/vkrtparse.h"

#include <algorithm>

#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcomp.h"

namespace {

// Turns the stored values of a rich-text item into a tree of objects, record by record.
// VkRTReadValues hands each value to VkRTReadValue, which cuts it into records and looks one
// ahead; ProcessRecord settles what is pending and lets Dispatch pick a handler by signature.
// Handlers work on a stack of open containers, and an object goes into the top one, or into the
// root when the stack is empty. One parser serves all values of an item, so a container may open
// in one value and close in a later one, and Finish has to follow the last.
std::uint32_t even(std::uint32_t n) { return n + (n & 1u); }

// Gives null for an object without a body and for one that is no container. End relies on this to
// pass over stack entries that cannot hold a begin record.
VkRTBaseContainerBody* treeOf(const VkRTObject& object) {
    return dynamic_cast<VkRTBaseContainerBody*>(object.GetRTObjectBody());
}

// Reads a record header at offset inside the block only.
bool recordHeader(const VkMemoryBlock& block, std::uint32_t offset, std::uint16_t* signature, std::uint32_t* length) {
    const std::uint32_t size = block.GetSize();
    // Testing offset against size first keeps the unsigned subtraction from wrapping, here and in
    // the longer forms below.
    if (offset > size || size - offset < 2) return false;
    VkThrowModeScope quiet(false);
    std::uint16_t first = 0;
    if (block.ReadStructure(ZODS_WORD, &first, offset)) return false;
    // The high byte of the first word picks the form. 0x0499 is signature 0x99 with length 4 in a
    // 2-byte header; 0xFF85 followed by the word 18 keeps the whole word as signature and has
    // length 18; a high byte of 0 means that a 4-byte length follows, for a header of 6.
    std::uint32_t header = 2, stored = first >> 8;
    *signature = first & 0xFF;
    if ((first >> 8) == 0xFF) {
        header = 4;
        std::uint16_t word = 0;
        if (size - offset < header || block.ReadStructure(ZODS_WORD, &word, offset + 2)) return false;
        stored = word;
        *signature = first;
    } else if ((first >> 8) == 0) {
        header = 6;
        if (size - offset < header || block.ReadStructure(ZODS_DWORD, &stored, offset + 2)) return false;
        *signature = first;
    }
    *length = stored ? stored : header;
    // The length counts the header itself, and a stored 0 stands for a bare header. Refusing
    // anything shorter also guarantees that the walk in VkRTReadValue moves forward with every
    // record.
    return *length >= header;
}

}  // namespace

// Room for ten entries is made at once, because a Capacity of 0 makes every stack operation fail
// as invalid. A constructor has no status to return, so a failure is thrown.
VkRTParser::VkRTParser(VkRTContainerBody* root) : Root(root) {
    VKSTATUS status = ReserveStack(10);
    if (status) VkThrowStatus(status);
}

VkRTParser::~VkRTParser() { Stack.clear(); }

void VkRTParser::SetRichText(VkRichTextBody* body) {
    if (body) RichText = std::make_unique<VkRichText>(body);
    else RichText.reset();
    RichTextBody = body;
}

// Handlers get offsets relative to the value, and BlockOffset is added when a record's object is
// made. This has to be called before the first record of each value, or objects would point into
// the previous one.
VKSTATUS VkRTParser::SetBlock(ZMEMHANDLE handle, std::uint32_t offset) {
    BlockHandle = handle;
    BlockOffset = offset;
    return 0;
}

// ---- The stack -------------------------------------------------------------------

VKSTATUS VkRTParser::ReserveStack(std::uint32_t capacity) {
    // Shrinking below the entries in use is refused, and Capacity changes only after the reserve
    // has worked, so a failed call leaves the stack usable as it was.
    if (capacity < Stack.size()) return VkRaiseStatus(VKERR_PARSER_STACK_INVALID);
    try {
        Stack.reserve(capacity);
    } catch (...) {
        return VkRaiseStatus(VKERR_NO_MEMORY);
    }
    Capacity = capacity;
    return 0;
}

VKSTATUS VkRTParser::PushContainer(const VkRTObject& object) {
    if (Capacity == 0) return VkRaiseStatus(VKERR_PARSER_STACK_INVALID);
    if (Stack.size() == Capacity) {
        // Grows to the next multiple of ten: a full stack of 10 gives (10 / 10 + 1) * 10 = 20.
        VKSTATUS status = ReserveStack((std::uint32_t(Stack.size()) / 10 + 1) * 10);
        if (status) return status;
        if (Stack.size() >= Capacity) return VkRaiseStatus(VKERR_PARSER_STACK_OVERFLOW);
    }
    const bool container = object.IsType(VKRTTYPE_TREE_OBJECT);
    // Only tree objects count towards the nesting limit; an entry such as a waiting text effect
    // takes a place on the stack but no level. PopContainer applies the same test, so that Nesting
    // stays in step.
    if (container && Nesting >= VKRT_MAX_NESTING) return VkRaiseStatus(VKERR_PARSER_STACK_OVERFLOW);
    Stack.push_back(object);
    Nesting += container;
    return 0;
}

VKSTATUS VkRTParser::PopContainer(VkRTObject* out) {
    if (Capacity == 0) return VkRaiseStatus(VKERR_PARSER_STACK_INVALID);
    if (Stack.empty()) return VkRaiseStatus(VKERR_PARSER_STACK_EMPTY);
    // The copy and the type test both need the top entry, so they come before pop_back destroys
    // it. A null out simply drops the entry.
    if (out) *out = Stack.back();
    Nesting -= Stack.back().IsType(VKRTTYPE_TREE_OBJECT);
    Stack.pop_back();
    return 0;
}

const VkRTObject& VkRTParser::GetCurrentContainer() const {
    if (Capacity == 0) VkThrowStatus(VKERR_PARSER_STACK_INVALID);
    if (Stack.empty()) VkThrowStatus(VKERR_PARSER_STACK_EMPTY);
    return Stack.back();
}

const VkRTObject& VkRTParser::GetContainerAt(std::uint32_t depth) const {
    if (Capacity == 0) VkThrowStatus(VKERR_PARSER_STACK_INVALID);
    if (depth >= Stack.size()) VkThrowStatus(VKERR_PARSER_STACK_EMPTY);
    // Depth counts down from the top: with three entries, depth 0 is index 2 and depth 1 is index
    // 1, the container around the current one.
    return Stack[Stack.size() - 1 - depth];
}

bool VkRTParser::TopIs(std::uint32_t type) const { return !Stack.empty() && Stack.back().IsType(type); }

// ---- Shared operations -----------------------------------------------------------

VkRTObject VkRTParser::Plain(std::uint16_t signature, std::uint32_t offset, std::uint32_t length,
                             std::uint32_t type) const {
    VkRTObject object(new VkRTObjectBody(signature, BlockHandle, BlockOffset + offset, length));
    object.GetRTObjectBody()->SetType(type);
    return object;
}

VKSTATUS VkRTParser::AddToCurrentContainer(const VkRTObject& object) {
    // An element that takes the object as one of its own parts comes before the tree. A true
    // result ends the call with success, and the object is not added as a child.
    if (ElementTakesPart(object)) return 0;
    // A cell writes its contents before the records of its end.
    if (CellTail && TopIs(VKRTTYPE_TABLE_CELL)) return VkRaiseStatus(VKERR_CORRUPT);
    VkRTObjectBody* target = Stack.empty() ? Root : Stack.back().GetCheckedBody();
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(target);
    if (!tree) return VkRaiseStatus(VKERR_CONVERSION);
    // A picture is a container too, but children read from a record enter it through its own call,
    // so this test has to come before the general AddChild.
    if (auto* picture = dynamic_cast<VkGraphicBody*>(tree)) return VkRaiseStatus(picture->AddReadChild(object));
    return VkRaiseStatus(tree->AddChild(object));
}

// True between a 0xDD and the record that decides what it frames. Until then the top of the stack
// is a provisional container that holds little more than the begin record.
bool VkRTParser::IsAdoptPending() const { return JustOpened && TopIs(VKRTTYPE_COMPOSITE_CONTAINER); }

VKSTATUS VkRTParser::AddRawRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // The first record after a 0xDD becomes the framed container itself and stays open for the
    // records up to the 0xDE. Elsewhere the same record is a plain leaf, and nothing is pushed.
    if (IsAdoptPending()) {
        VkCompositeContainer container(
            new VkCompositeContainerBody(signature, BlockHandle, BlockOffset + offset, length));
        return OpenAdoptingContainer(container);
    }
    auto* body = new VkRTElementBody(signature, BlockHandle, BlockOffset + offset, length);
    body->SetType(VKRTTYPE_COMPOSITE_DATA);
    VkCompositeData raw{VkRTObject(body)};
    return AddToCurrentContainer(raw);
}

VKSTATUS VkRTParser::OpenAdoptingContainer(const VkRTObject& container) {
    // The order matters: adopting pops the provisional container and takes it out of its parent,
    // so the current container is the parent again when the new one is added. Pushing comes last,
    // or the new container would be added to itself.
    VKSTATUS status = AdoptCompositeContainer(treeOf(container));
    if (!VkIsError(status)) status = AddToCurrentContainer(container);
    if (!VkIsError(status)) status = PushContainer(container);
    return VkRaiseStatus(status);
}

VKSTATUS VkRTParser::AdoptCompositeContainer(VkRTBaseContainerBody* body) {
    VkRTObject top;
    VKSTATUS status = CloseContainer(&top);
    if (VkIsError(status)) return status;
    VkCompositeContainer composite(top);
    VkRTBaseContainerBody* opened = treeOf(composite);
    // The frame records move to the new body before the provisional container leaves the tree.
    // GetBeginRecord and GetEndRecord return 0 when there is a record to move, and a missing one
    // is simply skipped.
    VkRTObject begin, end;
    if (opened->GetBeginRecord(&begin) == 0) body->TakeBeginRecord(begin, true);
    if (opened->GetEndRecord(&end) == 0) body->TakeEndRecord(end);
    return VkRaiseStatus(composite.RemoveFromContainer());
}

VKSTATUS VkRTParser::CloseContainer(VkRTObject* out) {
    if (Stack.empty()) return VkRaiseStatus(VKERR_PARSER_STACK_EMPTY);
    if (TopIsExactly(VKRTTYPE_GRAPHIC) && PictureProblems) {
        // The check may clear PictureProblems, which is why the field is tested again afterwards;
        // only a picture that still has problems is deleted.
        VKSTATUS status = CheckPendingPicture();
        if (VkIsError(status)) VkThrowStatus(status);
        if (PictureProblems) {
            // A picture whose data stays damaged is not written back; an object that
            // holds it as its picture part, and not as a child, lets go of it too.
            VkRTObjectBody* damaged = Stack.back().GetRTObjectBody();
            if (Stack.size() >= 2 && GetContainerAt(1).IsType(VKRTTYPE_OLE_OBJECT))
                if (auto* ole = dynamic_cast<VkRTOLEObjectBody*>(GetContainerAt(1).GetRTObjectBody()))
                    if (ole->GetPicture().GetRTObjectBody() == damaged) ole->DropPicture();
            status = damaged->Delete();
            if (VkIsError(status)) return VkRaiseStatus(status);
            PictureProblems = 0;
        }
    }
    return PopContainer(out);
}

// ---- Dispatch --------------------------------------------------------------------

VKSTATUS VkRTParser::ProcessRecord(std::uint32_t recordOffset, std::uint16_t signature, std::uint32_t length,
                                   std::uint16_t nextSignature, std::uint32_t position) {
    // Position and the next signature are kept in the parser as well, where handlers can reach
    // them without having them passed along.
    Position = position;
    NextSignature = nextSignature;
    // While a frame waits for its end, no record but 0xDE may come; End clears the flag.
    if (AwaitingFrameEnd && signature != 0xDE) return VkRaiseStatus(VKERR_CORRUPT);
    VKSTATUS status = 0;
    // A complete picture ends before a record that cannot belong to it.
    if (TopIsExactly(VKRTTYPE_GRAPHIC) && BitmapComplete && MetafileComplete && !IsPictureRecord(signature))
        status = ClosePictureBefore();
    // These signatures belong to fields and leave the pending field records waiting. Any other
    // record flushes them first, so that they enter the tree ahead of it and the stored order is
    // kept.
    const bool fieldPart =
        signature == 0xFFB0 || signature == 0xFFFE || signature == 0xFFF7 || signature == 0xFF8A || signature == 0xFF84;
    if (!VkIsError(status) && !fieldPart) status = FlushPendingFieldRecords();
    if (!VkIsError(status)) status = Dispatch(recordOffset, signature, length, nextSignature);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // A 0xDD sets JustOpened itself, and the three pending field records leave it alone, so the
    // frame is still undecided after them. Every other record that succeeds settles the question.
    if (signature != 0xDD && signature != 0xFFB0 && signature != 0xFFFE && signature != 0xFFF7) JustOpened = 0;
    return 0;
}

VKSTATUS VkRTParser::Paragraph(const VkRTObject& object, bool registered) {
    VKSTATUS status = AddToCurrentContainer(object);
    // The ID is noted only once the object has been added, so a refused record leaves no entry
    // behind. 0x81 passes false and is added without being noted.
    if (!VkIsError(status) && registered) status = Root->NoteParagraphID(object);
    return VkRaiseStatus(status);
}

VKSTATUS VkRTParser::Dispatch(std::uint32_t offset, std::uint16_t signature, std::uint32_t length, std::uint16_t next) {
    switch (signature) {
        case 0x99: return Picture(signature, offset, length);
        case 0x7C:
        case 0x7D: return ImageRecord(signature, offset, length);
        case 0x95: return BitmapHeader(signature, offset, length);
        case 0x96:
        case 0x97:
        case 0x98: return BitmapPart(signature, offset, length);
        case 0xC5: return Transparency(signature, offset, length);
        case 0x9D:
        case 0x9E:
        case 0x9F:
        case 0xA0: return MetafileHeader(signature, offset, length);
        case 0x9A:
        case 0x9B:
        case 0x9C: return MetafileSegment(signature, offset, length);
        // The records stored beside a picture's image come in the byte and the word form.
        case 0xE0:
        case 0xDF:
        case 0xFFE0:
        case 0xFFDF:
        case 0xFFF6: return PictureCompanion(signature, offset, length);
        case 0xFFF9:
        case 0xFFDC: return InnerRecord(signature, offset, length, next);
        case 0xFFA9:
        case 0xFFAD: return HotspotBegin(signature, offset, length);
        case 0x7F:
        case 0xAA:
        case 0xAE: return HotspotEnd(signature, offset, length);
        case 0xFFAB:
        case 0xFFB1:
        case 0xFFF2: return HotspotOwned(signature, offset, length);
        case 0x81: return Paragraph(Plain(signature, offset, length, VKRTTYPE_NEW_PARAGRAPH), false);
        case 0x83: return Paragraph(Plain(signature, offset, length, VKRTTYPE_PAB_REFERENCE), true);
        case 0xBC: return Paragraph(Plain(signature, offset, length, VKRTTYPE_PAB_FORMULA_REFERENCE), true);
        case 0xFFBB: return Paragraph(Plain(signature, offset, length, VKRTTYPE_PAB_HIDE), true);
        case 0xFF82:
            return PlaceDefinition(
                VkPABDefinition(new VkPABDefinitionBody(signature, BlockHandle, BlockOffset + offset, length)));
        case 0xA6:
            return Paragraph(VkPABStyleName(VkRTObject(
                                 new VkPABStyleNameBody(signature, BlockHandle, BlockOffset + offset, length))),
                             true);
        case 0xFF85: return TextRun(signature, offset, length);
        case 0xFFC3:
            if (TopIs(VKRTTYPE_ATTACHMENT)) return AddRawRecord(signature, offset, length);
            // The effect is pushed without being added to the tree. It waits on the stack until
            // TextRun takes it off and makes it a child of the run.
            return PushContainer(Plain(signature, offset, length, VKRTTYPE_TEXT_EFFECT));
        case 0xDD: return Begin(signature, offset, length);
        case 0xDE: return End(signature, offset, length);
        case 0xD2: return Color(signature, offset, length);
        case 0xFF91:
        case 0xFF92: return Link(signature, offset, length);
        case 0xFFCB: return AnchorLocation(signature, offset, length);
        case 0xFFA7:
        case 0xFFA8: return OLERecord(signature, offset, length);
        case 0xFFCA: return ActiveObjectText(signature, offset, length);
        case 0xFF7E: return HotspotBegin(signature, offset, length);
        // Tables, sections and rules.
        case 0xA3:
        case 0xCF: return TableBegin(signature, offset, length);
        case 0xA4:
        case 0xD0: return TableCell(signature, offset, length);
        case 0xA5:
        case 0xD1: return TableEnd(signature, offset, length);
        case 0xD3:
        case 0xFF78:
        case 0xFF7B:
        case 0xFFE3:
        case 0xFFE8:
        case 0xFFEE: return CellRecord(signature, offset, length);
        case 0xE1:
        case 0xE2: return TableRecord(signature, offset, length);
        case 0xFFFB:
        case 0xFFFC:
        case 0xFF7A: return TablePending(signature, offset, length);
        case 0xFFAC: return SectionRecord(signature, offset, length);
        case 0xFF84:
        case 0xFF8A: return Field(signature, offset, length);
        case 0xFFB0:
        case 0xFFFE:
        case 0xFFF7: return FieldPending(signature, offset, length);
        case 0xFFC9: return HorizontalRule(signature, offset, length);
        default:
            // Records whose owners the layer does not model yet are kept as they are.
            return AddRawRecord(signature, offset, length);
    }
}

VKSTATUS VkRTParser::TextRun(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // Inside an OLE object, a text run cannot belong to the open picture, so the picture is closed
    // first and the run is judged against the object around it.
    if (Stack.size() >= 2 && TopIsExactly(VKRTTYPE_GRAPHIC) && GetContainerAt(1).IsType(VKRTTYPE_OLE_OBJECT)) {
        VKSTATUS status = ClosePictureBefore();
        if (VkIsError(status)) return status;
    }
    if (TopIs(VKRTTYPE_ATTACHMENT)) return AddRawRecord(signature, offset, length);
    VkRTObject composite, effect;
    // Begin places the provisional container above a waiting effect, so the two come off in that
    // order. For effect, 0xDD, run, the stack loses the container first and then the effect.
    if (IsAdoptPending()) {
        VKSTATUS status = PopContainer(&composite);
        if (VkIsError(status)) return status;
        JustOpened = 0;
    }
    if (TopIs(VKRTTYPE_TEXT_EFFECT)) {
        VKSTATUS status = PopContainer(&effect);
        if (VkIsError(status)) return status;
    }
    // The run takes the place of the provisional container, which would otherwise stay in the tree
    // as an empty child beside it.
    if (!composite.IsNull()) {
        VKSTATUS status = composite.RemoveFromContainer();
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    VkStylizedText run(new VkStylizedTextBody(signature, BlockHandle, BlockOffset + offset, length,
                                              effect.IsNull() ? nullptr : &effect));
    VkRTObject begin;
    if (!composite.IsNull() && treeOf(composite)->GetBeginRecord(&begin) == 0)
        run.GetStylizedTextBody()->TakeBeginRecord(begin, true);
    VKSTATUS status = 0;
    // The run is offered to a link hotspot, then to a layout element, then, if no 0xDD framed it,
    // to a subform. The first one to take it, or to fail, ends the chain; only a run that none
    // wants goes to the current container.
    if (!LinkHotspotTakesRun(run, &status) && !VkIsError(status) && !TakenByLayoutElement(run, &status) &&
        !VkIsError(status) && (!composite.IsNull() || !SubformTakesRun(run, &status)) && !VkIsError(status))
        status = AddToCurrentContainer(run);
    // A framed run is pushed so that the records up to its 0xDE, such as a colour, reach it. An
    // unframed run is complete at once.
    if (!VkIsError(status) && !composite.IsNull()) status = PushContainer(run);
    if (!VkIsError(status) && !effect.IsNull()) status = VkRaiseStatus(run.GetStylizedTextBody()->AddChild(effect));
    return status;
}

VKSTATUS VkRTParser::Begin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (TopIs(VKRTTYPE_ATTACHMENT)) {
        // An attachment keeps frames inside it as raw records, so they are only counted. With two
        // inner 0xDD, the first two 0xDE lower the count to 0 and are kept raw, and the third goes
        // on to close the attachment.
        ++AttachmentBeginDepth;
        return AddRawRecord(signature, offset, length);
    }
    VkRTObject begin = Plain(signature, offset, length, VKRTTYPE_BEGIN_RECORD);
    VkCompositeContainer composite(new VkCompositeContainerBody(0));
    treeOf(composite)->TakeBeginRecord(begin, true);
    VKSTATUS status = 0;
    if (TopIs(VKRTTYPE_TEXT_EFFECT)) {
        // The effect record stays directly beneath the container for the run to come.
        VkRTObject effect;
        // The effect has to leave the stack for a moment, since the container belongs to what lies
        // beneath it. The stack then ends with the effect and the container on top, the order
        // TextRun unwinds.
        status = PopContainer(&effect);
        if (!VkIsError(status)) status = AddToCurrentContainer(composite);
        if (!VkIsError(status)) status = PushContainer(effect);
    } else {
        status = AddToCurrentContainer(composite);
    }
    if (!VkIsError(status)) status = PushContainer(composite);
    if (!VkIsError(status)) JustOpened = 1;
    return status;
}

VKSTATUS VkRTParser::End(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (TopIs(VKRTTYPE_ATTACHMENT) && AttachmentBeginDepth != 0) {
        --AttachmentBeginDepth;
        return AddRawRecord(signature, offset, length);
    }
    AwaitingFrameEnd = false;
    VkRTObject end = Plain(signature, offset, length, VKRTTYPE_END_RECORD);
    VKSTATUS taken = 0;
    // Tables and sections get the first chance at the end record; if they take it, no container is
    // closed by the loop below.
    if (EndForTableOrSection(end, &taken)) return VkRaiseStatus(taken);
    for (;;) {
        if (Stack.empty()) return VkRaiseStatus(VKERR_PARSER_STACK_EMPTY);
        VkRTBaseContainerBody* top = treeOf(Stack.back());
        VkRTObject begin;
        // Containers that no begin record opened have no end of their own, so they are closed on
        // the way down to the first framed one. That one gets the end record while it is still on
        // the stack.
        const bool matching = top && top->IsFramedByBeginRecord() && top->GetBeginRecord(&begin) == 0;
        if (matching) top->TakeEndRecord(end);
        VKSTATUS status = CloseContainer(nullptr);
        if (VkIsError(status)) return status;
        if (matching) return 0;
    }
}

VKSTATUS VkRTParser::Color(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VKSTATUS taken = 0;
    // A colour outside a text run may belong to a layout element. Within a run it goes straight to
    // the run.
    if (!TopIs(VKRTTYPE_STYLIZED_TEXT) &&
        TakenByLayoutElement(Plain(signature, offset, length, VKRTTYPE_COLOR_RECORD), &taken))
        return VkRaiseStatus(taken);
    if (TopIs(VKRTTYPE_STYLIZED_TEXT)) {
        VkRTObject colour = Plain(signature, offset, length, VKRTTYPE_COLOR_RECORD);
        auto* run = Stack.back().IsNull() ? nullptr : Stack.back().GetRTObjectBody()->AsStylizedText();
        // A run holds one colour record: a second one in the same frame would be lost on
        // the next save, so the item is refused as damaged.
        if (run && run->HasColorRecord()) return VkRaiseStatus(VKERR_CORRUPT);
        if (run) return VkRaiseStatus(run->SetColorRecord(&colour));
    }
    return AddRawRecord(signature, offset, length);
}

VKSTATUS VkRTParser::Finish(std::uint32_t position) {
    if (Stack.empty()) return 0;
    Position = position;
    // Flushing can change the stack, as can closing a picture, so emptiness is tested again after
    // each step.
    VKSTATUS flushed = FlushPendingFieldRecords();
    if (VkIsError(flushed)) return flushed;
    if (Stack.empty()) return 0;
    // A picture ends with the item, unless a 0xDD framed it and its 0xDE is missing.
    if (TopIsExactly(VKRTTYPE_GRAPHIC) && !IsCurrentOpenedByBegin()) {
        VKSTATUS status = CloseContainer(nullptr);
        if (VkIsError(status)) return status;
    }
    if (Stack.empty()) return 0;
    // An item that ends inside open containers is refused unless the handler for damaged
    // rich text lets the reader drop what is still open.
    VKSTATUS status = CallGraphicHandler(0, 0, 0, VKERR_RICH_TEXT_TRUNCATED);
    if (status) return status;
    // What was read stays, and every container left open is closed whole, so that the
    // repaired tree can be written back and read again.
    while (!Stack.empty() && !VkIsError(status)) status = CloseOpenEntry();
    return VkRaiseStatus(status);
}

// ---- Walking values --------------------------------------------------------------

VKSTATUS VkRTReadValue(VkRTParser& parser, const VkMemoryBlock& value, std::uint32_t* position) {
    const std::uint32_t size = value.GetSize();
    std::uint16_t type = 0;
    bool composite = false;
    {
        VkThrowModeScope quiet(false);
        // A value has to start with the type word 1; its records begin right behind it, at offset
        // 2. A value of exactly two bytes is accepted and yields no records.
        composite = size >= 2 && value.ReadStructure(ZODS_WORD, &type, 0) == 0 && type == 1;
    }
    if (!composite) return VkRaiseStatus(VKERR_CORRUPT);
    VKSTATUS status = parser.SetBlock(value.GetHandle(), value.GetOffset());
    if (VkIsError(status)) return status;
    std::uint32_t offset = 2;
    std::uint16_t signature = 0;
    std::uint32_t length = 0;
    bool have = offset < size;
    if (have && !recordHeader(value, offset, &signature, &length)) return VkRaiseStatus(VKERR_CORRUPT);
    while (have) {
        // The limit is tested before the length is rounded up, since rounding the largest 32-bit
        // number would wrap to 0. The padded length has to fit too: a record of 5 bytes takes 6.
        if (length > VKRT_RECORD_LIMIT || even(length) > size - offset) return VkRaiseStatus(VKERR_CORRUPT);
        const std::uint32_t next = offset + even(length);
        std::uint16_t nextSignature = 0;
        std::uint32_t nextLength = 0;
        const bool more = next < size;
        // The next header is checked before the current record is handled. The last record of a
        // value is given 0 as next signature, even if another value follows.
        if (more && !recordHeader(value, next, &nextSignature, &nextLength)) return VkRaiseStatus(VKERR_CORRUPT);
        status = parser.ProcessRecord(offset, signature, length, more ? nextSignature : 0, *position);
        if (VkIsError(status)) return status;
        *position += even(length);
        offset = next;
        signature = nextSignature;
        length = nextLength;
        have = more;
    }
    return 0;
}

VKSTATUS VkRTReadValues(VkRTContainerBody* root, const VkMemoryBlock* const* values, std::uint32_t count,
                        VkRichTextBody* richText) {
    if (!root || (count && !values)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = 0;
    root->SetConvertedOnRead(false);
    {
        // Calls below may throw or return their status, so both ways end in the same variable. The
        // inner scope destroys the parser and the index deferral before the tree is numbered.
        VkThrowModeScope throwing(true);
        try {
            {
                VkRTIndexDeferral deferred;
                VkRTParser parser(root);
                parser.SetRichText(richText);
                std::uint32_t position = 0;
                // Any nonzero status stops the loop, not only an error. The position runs on
                // across the values, counting padded record bytes without the type words.
                for (std::uint32_t i = 0; i < count && !status; ++i)
                    status = VkRTReadValue(parser, *values[i], &position);
                if (!status) status = parser.Finish(position);
            }
            // The tree read is numbered once, in one pass over it.
            if (!status) status = root->ReassignIndexValues();
        } catch (VKSTATUS thrown) {
            status = thrown;
        }
    }
    if (status) return VkRaiseStatus(status);
    // Building the tree is no edit, so the flag is cleared last, after numbering.
    return root->SetModified(false);
}
