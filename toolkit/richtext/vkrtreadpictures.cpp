// The record reader's rows for pictures, bitmaps, metafiles, hotspots and buttons.
//
// Nothing ends a picture explicitly: it stays open until a record arrives that cannot
// belong to it. Bitmap and metafile headers announce how many segments and tables follow,
// so the reader tracks what is still due, asks the session's handler for damaged rich
// text about data that is incomplete or over-full, and on closing the picture repairs a
// wrong segment count or drops a picture whose data stays damaged.

#include <algorithm>

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/richtext/vkbutton.h"
#include "toolkit/richtext/vkcdrec.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtparse.h"
#include "toolkit/richtext/vkapplet.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtsubform.h"
#include "toolkit/richtext/vkurllink.h"
#include "toolkit/richtext/vksection.h"

namespace {

// Gives null for an object that is not a container, which callers use as a test.
VkRTBaseContainerBody* treeOf(const VkRTObject& object) {
    return dynamic_cast<VkRTBaseContainerBody*>(object.GetRTObjectBody());
}

// A header word of a record read as its structure; false when the record is too short.
bool headerWord(VkRTObjectBody* record, std::uint16_t structure, std::uint32_t offset, std::uint16_t* out) {
    unsigned char bytes[64] = {};
    // The structure has to fit the 64-byte buffer and the word has to lie inside the structure: a
    // word at offset 36 needs a length of at least 38.
    if (zphOdsLength(structure) > sizeof bytes || offset + 2 > zphOdsLength(structure)) return false;
    VkThrowModeScope quiet(false);
    // The word is put together low byte first, so the bytes 0x34 0x12 give 0x1234. On failure the
    // output is left untouched.
    if (record->ReadStructure(structure, bytes, 0) != 0) return false;
    *out = std::uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
    return true;
}

// The parts of a button in the order it writes them, between its own record and its
// contents.
enum class ButtonPart { ObjectCode, Fallback, Script, Record, Attributes };

// Whether the button takes a record for the part: only while nothing it writes after the
// part is held (and, but for the script's records, the part is still empty); otherwise
// the record stays a plain one where it was stored, rather than moving when saved.
bool buttonTakes(VkButtonBody* button, ButtonPart part) {
    // Contents and the end record are written after all the parts, so either one closes the button
    // to further parts.
    if (button->GetChildCount() != 0 || !button->GetHotspotEndRecord().IsNull()) return false;
    // The entries stand in the order of ButtonPart, because the enum value is used as the index
    // below. A new part has to be added at the same place in both.
    const bool held[] = {!button->GetObjectCodeRecord().IsNull(), !button->GetFallbackRecord().IsNull(),
                         !button->GetJavaScriptContainer().IsNull(), !button->GetButtonRecord().IsNull(),
                         button->HasHTMLTagsRecord()};
    // For Fallback, value 1, the loop checks entries 1 to 4, so object code already held does no
    // harm. For Script, value 2, it starts at 3, which lets further script records join those
    // already there.
    const int from = int(part) + (part == ButtonPart::Script ? 1 : 0);
    for (int i = from; i < int(sizeof held / sizeof held[0]); ++i)
        if (held[i]) return false;
    return true;
}

}  // namespace

// ---- Picture state ---------------------------------------------------------------

bool VkRTParser::TopIsExactly(std::uint32_t type) const { return !Stack.empty() && Stack.back().GetType() == type; }

// True when the container on top reports a frame and can also hand out its begin record. Callers
// use it to decide whether an element may be closed now or has to stay open for its 0xDE.
bool VkRTParser::IsCurrentOpenedByBegin() const {
    if (Stack.empty()) return false;
    VkRTBaseContainerBody* top = treeOf(Stack.back());
    VkRTObject begin;
    return top && top->IsFramedByBeginRecord() && top->GetBeginRecord(&begin) == 0;
}

VKSTATUS VkRTParser::OpenElement(const VkRTObject& element) {
    if (IsAdoptPending()) return OpenAdoptingContainer(element);
    // The element is added before it is pushed; after the push it would itself be the current
    // container.
    VKSTATUS status = AddToCurrentContainer(element);
    return VkIsError(status) ? status : PushContainer(element);
}

// The list covers signatures such as the image header 0x7D, the metafile headers 0x9E to 0xA0 and
// the frame end 0xDE. Segments such as 0x96 and 0x9A are absent: while they are due, their bitmap
// or metafile has been pushed above the picture.
bool VkRTParser::IsPictureRecord(std::uint16_t signature) const {
    static constexpr std::uint16_t kKept[] = {0x7C,   0x7D,   0x95,   0x9E,   0x9F,   0xA0,   0xDE,
                                              0xDF,   0xE0,   0xFF76, 0xFF7A, 0xFFC4, 0xFFCA, 0xFFDC,
                                              0xFFDF, 0xFFE0, 0xFFF6, 0xFFF9, 0xFFFC};
    return std::find(std::begin(kKept), std::end(kKept), signature) != std::end(kKept);
}

// Looks through the whole stack, so a picture counts even when a bitmap or metafile is open above
// it.
bool VkRTParser::PictureOnStack() const {
    return std::any_of(Stack.begin(), Stack.end(),
                       [](const VkRTObject& entry) { return entry.GetType() == VKRTTYPE_GRAPHIC; });
}

// The colour and pattern tables need no test of their own: BitmapHeader clears BitmapComplete
// while either is due, and BitmapPart sets it again.
bool VkRTParser::PicturePending() const { return SegmentsPending != 0 || !BitmapComplete || !MetafileComplete; }

// PictureProblems is left alone, since CheckPendingPicture still has to see what went wrong. The
// table flags stay too; the next bitmap header sets them anew.
void VkRTParser::ResetPictureState() {
    SegmentsPending = 0;
    BitmapComplete = 1;
    MetafileComplete = 1;
}

// Puts a problem to the session's handler and lets its result decide: a status that is not an
// error lets the read go on. Without a handler the problem's own status is raised, so damaged data
// stops the read by default.
VKSTATUS VkRTParser::CallGraphicHandler(std::uint32_t signature, std::uint32_t length, std::uint32_t expectedType,
                                        VKSTATUS status) {
    VkGraphicHandler handler = nullptr;
    if (VkTamselSession* session = VkGetCurrentSession()) {
        try {
            handler = session->GetGraphicHandler();
        } catch (VKSTATUS) {
            // A session that cannot supply its handler is treated like one that has none.
            handler = nullptr;
        }
    }
    // Damaged picture data is put to the handler only while a picture is being read
    // and the entry on top is the one the record belongs to.
    const bool asks = status != VKERR_CORRUPT_GRAPHIC ||
                      (PictureOnStack() && expectedType != 0 && !Stack.empty() && Stack.back().IsType(expectedType));
    // Any status other than 0xC00000CA skips the picture tests and reaches a handler if there is
    // one. For damaged picture data, a surplus segment whose bitmap is no longer on top therefore
    // fails without the handler being asked.
    if (!handler || !asks) return VkRaiseStatus(status);
    // The record lives on the stack for the length of the call, and the rich text in it stays
    // owned by the parser, so a handler must not keep either pointer.
    VkGraphicHandlerRecord record{RichText.get(), Position, std::uint16_t(signature), length, status};
    return VkRaiseStatus(handler(&record));
}

VKSTATUS VkRTParser::CheckPendingPicture() {
    // Only a wrong segment count, bit 1, can be settled here; incomplete data, bit 2, is left as
    // it is.
    if (!(PictureProblems & 1)) return 0;
    // The search runs from the bottom of the stack, so with nested pictures it finds the outermost
    // one.
    auto bottom = std::find_if(Stack.begin(), Stack.end(),
                               [](const VkRTObject& entry) { return entry.GetType() == VKRTTYPE_GRAPHIC; });
    if (bottom == Stack.end()) return 0;
    auto* picture = dynamic_cast<VkGraphicBody*>(bottom->GetRTObjectBody());
    if (!picture) return 0;
    // Starts as true, so the problem stays recorded unless UpdateDataHeader reports it settled.
    bool pending = true;
    VKSTATUS status = picture->UpdateDataHeader(&pending);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Clears bit 1 and keeps bit 2: a value of 3 becomes 2.
    if (!pending) PictureProblems &= ~1u;
    return 0;
}

// Runs before the caller has placed its own record. OLERecord and HotspotEnd look at the top of
// the stack again afterwards, because the picture is then gone.
VKSTATUS VkRTParser::ClosePictureBefore() {
    // A picture framed by a 0xDD ends with its 0xDE: a record before that would be
    // written back after it.
    if (IsCurrentOpenedByBegin()) return VkRaiseStatus(VKERR_CORRUPT);
    return CloseContainer(nullptr);
}

// The picture itself stays open, so that a header arriving after damaged data can still go into
// it. The first error stops the loop, with the entries above already closed.
VKSTATUS VkRTParser::CloseToPicture() {
    while (!Stack.empty() && !TopIsExactly(VKRTTYPE_GRAPHIC)) {
        VKSTATUS status = CloseContainer(nullptr);
        if (VkIsError(status)) return status;
    }
    return 0;
}

// ---- Picture records -------------------------------------------------------------

VKSTATUS VkRTParser::Picture(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // The offset counts from the start of the block, while the body needs the position behind the
    // memory handle: BlockOffset 0x20 and offset 0x10 give 0x30.
    VkGraphic picture(new VkGraphicBody(signature, BlockHandle, BlockOffset + offset, length));
    return OpenElement(picture);
}

// Handles both the image header, 0x7D, and the image segments. Both become children of the
// picture, but only the header sets its image type.
VKSTATUS VkRTParser::ImageRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    const bool header = signature == 0x7D;
    VkRTObject record = Plain(signature, offset, length, header ? VKRTTYPE_IMAGE_HEADER : VKRTTYPE_IMAGE_SEGMENT);
    // Outside a picture the record stays a plain child, so that what follows still has
    // a container to go into.
    if (!TopIsExactly(VKRTTYPE_GRAPHIC)) return AddToCurrentContainer(record);
    auto* picture = dynamic_cast<VkGraphicBody*>(Stack.back().GetRTObjectBody());
    VKSTATUS status = VkRaiseStatus(picture->AddReadChild(record));
    if (VkIsError(status) || !header) return status;
    std::uint16_t format = 0, sizeLow = 0, sizeHigh = 0;
    VkRTObjectBody* body = record.GetRTObjectBody();
    // The size is stored as two words. If one of the three words cannot be read, the item is
    // refused as corrupt.
    if (!headerWord(body, 705, 6, &format) || !headerWord(body, 705, 12, &sizeLow) ||
        !headerWord(body, 705, 14, &sizeHigh))
        return VkRaiseStatus(VKERR_CORRUPT);
    // A size of zero in both halves marks an image held as a named resource, whatever its format
    // says. Otherwise formats 1 and 2 are used as the type directly, and a format of 3, for
    // example, becomes VKIMAGE_OTHER.
    if (sizeLow == 0 && sizeHigh == 0) picture->SetImageType(VKIMAGE_NAMED_RESOURCE);
    else picture->SetImageType(format == 1 || format == 2 ? std::uint32_t(format) : std::uint32_t(VKIMAGE_OTHER));
    return 0;
}

// Works in two stages: it first deals with picture data the previous header announced and never
// got, then records what this header announces and opens the bitmap if anything is due.
VKSTATUS VkRTParser::BitmapHeader(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VkBitmap bitmap(new VkBitmapBody(signature, BlockHandle, BlockOffset + offset, length));
    if (PicturePending()) {
        // An unfinished bitmap with two segments due sets both bits, giving 3. A metafile in the
        // same state sets only bit 1, because its missing segments already explain why it is
        // incomplete.
        if (SegmentsPending) PictureProblems |= 1;
        else if (!MetafileComplete) PictureProblems |= 2;
        if (!BitmapComplete) PictureProblems |= 2;
        // With the metafile type expected, the handler is asked only while such an entry is on
        // top. If the result is no error, the unfinished entry is closed and counting starts
        // afresh for the new bitmap.
        VKSTATUS status = CallGraphicHandler(signature, length, VKRTTYPE_METAFILE);
        if (!VkIsError(status)) status = CloseContainer(nullptr);
        if (VkIsError(status)) return status;
        ResetPictureState();
    }
    std::uint16_t segments = 0, colours = 0, patterns = 0;
    VkRTObjectBody* body = bitmap.GetRTObjectBody();
    if (!headerWord(body, 162, 32, &segments) || !headerWord(body, 162, 34, &colours) ||
        !headerWord(body, 162, 36, &patterns))
        return VkRaiseStatus(VKERR_CORRUPT);
    SegmentsPending = segments;
    // The counts are reduced to flags, since one table record settles each: 256 colours still
    // means a single table to wait for.
    ColorTablePending = colours != 0;
    PatternTablePending = patterns != 0;
    if (TopIsExactly(VKRTTYPE_GRAPHIC))
        static_cast<VkGraphicBody*>(Stack.back().GetRTObjectBody())->SetImageType(VKIMAGE_RECORDS);
    VKSTATUS status = AddToCurrentContainer(bitmap);
    if (VkIsError(status)) return status;
    // A bitmap that announces nothing is complete at once and stays a leaf. Otherwise it is pushed
    // so that its segments and tables go into it.
    if (SegmentsPending || ColorTablePending || PatternTablePending) {
        BitmapComplete = 0;
        return PushContainer(bitmap);
    }
    return 0;
}

// Signatures 0x96 and 0x97 are a segment and a colour table; anything else routed here is read as
// a pattern table.
VKSTATUS VkRTParser::BitmapPart(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    const ZMEMHANDLE handle = BlockHandle;
    const std::uint32_t at = BlockOffset + offset;
    VkRTObject part;
    if (signature == 0x96) part = VkBitmapSegment(new VkBitmapSegmentBody(signature, handle, at, length));
    else if (signature == 0x97) part = VkBitmapColorTable(new VkBitmapColorTableBody(signature, handle, at, length));
    else part = VkBitmapPatternTable(new VkBitmapPatternTableBody(signature, handle, at, length));
    // The part is added before the count is checked, so a surplus one is already in the tree if
    // the handler lets the read go on.
    VKSTATUS status = AddToCurrentContainer(part);
    if (VkIsError(status)) return status;
    bool closes = false;
    if (signature == 0x96) {
        if (SegmentsPending == 0) {
            PictureProblems |= 1;
            status = CallGraphicHandler(signature, length, VKRTTYPE_BITMAP);
            if (VkIsError(status)) return status;
        }
        --SegmentsPending;  // from 0 it wraps: the next header reports segments still due
        // With two segments and both tables announced, the second segment brings the count to 0
        // but the bitmap stays open for the tables. The colour table then leaves it open for the
        // pattern table, which closes it.
        closes = SegmentsPending == 0 && !ColorTablePending && !PatternTablePending;
    } else if (signature == 0x97) {
        ColorTablePending = 0;
        closes = !PatternTablePending;
    } else {
        PatternTablePending = 0;
        closes = true;
    }
    if (!closes) return 0;
    BitmapComplete = 1;
    // The part may have arrived with no bitmap on top, in which case there is nothing to close.
    return TopIsExactly(VKRTTYPE_BITMAP) ? CloseContainer(nullptr) : 0;
}

// The table is not counted by the bitmap header, so it may arrive after the bitmap has been
// closed. It then has to be added to the bitmap the open picture already holds.
VKSTATUS VkRTParser::Transparency(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VkBitmapTransparencyTable table(
        new VkBitmapTransparencyTableBody(signature, BlockHandle, BlockOffset + offset, length));
    // Starts as a non-zero status, so finding no bitmap counts as a failure below without a branch
    // of its own.
    VKSTATUS status = VKWARN_NO_MATCH;
    {
        VkThrowModeScope quiet(false);
        if (TopIsExactly(VKRTTYPE_BITMAP)) {
            status = AddToCurrentContainer(table);
        } else if (TopIsExactly(VKRTTYPE_GRAPHIC)) {
            VkRTObject bitmap;
            auto* picture = static_cast<VkGraphicBody*>(Stack.back().GetRTObjectBody());
            if (picture->GetBitmap(&bitmap) == 0) status = treeOf(bitmap)->AddChild(table);
        }
    }
    // Compares with 0 rather than asking VkIsError, so that a warning such as the initial value
    // also takes the path for damaged data.
    if (status == 0) return 0;
    PictureProblems |= 2;
    if (Stack.empty()) return VkRaiseStatus(VKERR_PARSER_STACK_EMPTY);
    // The expected type is that of the entry on top itself, so what remains to decide whether the
    // handler is asked is whether a picture is open.
    status = CallGraphicHandler(signature, length, Stack.back().GetType());
    if (!VkIsError(status)) status = CloseToPicture();
    if (VkIsError(status)) return status;
    ResetPictureState();
    return 0;
}

// Builds the metafile, clears up unfinished data from an earlier header, then adds the new one and
// waits for its segments.
VKSTATUS VkRTParser::MetafileHeader(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    const ZMEMHANDLE handle = BlockHandle;
    const std::uint32_t at = BlockOffset + offset;
    VkRTObject metafile;
    // A structure of 0 means there is no segment count to read. That holds for the default case,
    // whose metafile is therefore added as a leaf.
    std::uint16_t structure = 0, countOffset = 0;
    switch (signature) {
        case 0x9E:
            metafile = VkPMMetafile(new VkPMMetafileBody(signature, handle, at, length));
            structure = 167;
            countOffset = 20;
            break;
        case 0x9F:
            metafile = VkWinMetafile(new VkWinMetafileBody(signature, handle, at, length));
            structure = 168;
            countOffset = 20;
            break;
        case 0xA0:
            metafile = VkMacMetafile(new VkMacMetafileBody(signature, handle, at, length));
            structure = 169;
            countOffset = 14;
            break;
        default: metafile = VkCGMMetafile(new VkCGMMetafileBody(signature, handle, at, length)); break;
    }
    // The new metafile is not added until the unfinished entries are closed; otherwise it would
    // end up inside one of them instead of in the picture.
    if (PicturePending()) {
        if (SegmentsPending) PictureProblems |= 1;
        // The table flags count only together with an incomplete bitmap, as they may be left over
        // from an earlier one. One segment due and no table sets only bit 1 here; a colour table
        // due and no segment sets only bit 2.
        if (!BitmapComplete && (ColorTablePending || PatternTablePending)) PictureProblems |= 2;
        if (!MetafileComplete) PictureProblems |= 2;
        VKSTATUS status = CallGraphicHandler(signature, length, Stack.empty() ? 0 : Stack.back().GetType());
        if (!VkIsError(status)) status = CloseToPicture();
        if (VkIsError(status)) return status;
        ResetPictureState();
    }
    std::uint16_t segments = 0;
    if (structure && !headerWord(metafile.GetRTObjectBody(), structure, countOffset, &segments))
        return VkRaiseStatus(VKERR_CORRUPT);
    SegmentsPending = segments;
    VKSTATUS status = AddToCurrentContainer(metafile);
    // Without segments nothing more is due, so the metafile is not pushed and MetafileComplete
    // stays as it was.
    if (VkIsError(status) || segments == 0) return status;
    MetafileComplete = 0;
    return PushContainer(metafile);
}

// Each segment class names the metafile type it belongs to, which CallGraphicHandler compares with
// the top of the stack when there are more segments than announced.
VKSTATUS VkRTParser::MetafileSegment(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    const ZMEMHANDLE handle = BlockHandle;
    const std::uint32_t at = BlockOffset + offset;
    VkRTObject segment;
    std::uint32_t expected = 0;
    if (signature == 0x9A) {
        segment = VkPMMetafileSegment(new VkPMMetafileSegmentBody(signature, handle, at, length));
        expected = VKRTTYPE_PM_METAFILE;
    } else if (signature == 0x9B) {
        segment = VkWinMetafileSegment(new VkWinMetafileSegmentBody(signature, handle, at, length));
        expected = VKRTTYPE_WIN_METAFILE;
    } else {
        segment = VkMacMetafileSegment(new VkMacMetafileSegmentBody(signature, handle, at, length));
        expected = VKRTTYPE_MAC_METAFILE;
    }
    // As with bitmap parts, the segment joins the tree before the count is tested.
    VKSTATUS status = AddToCurrentContainer(segment);
    if (VkIsError(status)) return status;
    if (SegmentsPending == 0) {
        PictureProblems |= 1;
        status = CallGraphicHandler(signature, length, expected);
        if (VkIsError(status)) return status;
    }
    // With two announced, the first segment leaves 1 and returns, and the second reaches 0 and
    // closes the metafile. From 0 the unsigned count wraps to a large value, so a tolerated
    // surplus segment leaves data marked as still due.
    if (--SegmentsPending != 0) return 0;
    MetafileComplete = 1;
    // Asks for the general metafile type, because the entry on top may be any of the three kinds
    // that have segments.
    return TopIs(VKRTTYPE_METAFILE) ? CloseContainer(nullptr) : 0;
}

// Attaches records that accompany an open picture. With no picture on top, 0xFFF6 goes to
// ResourceRecord, since a resource link may be waiting for it, and the others are kept raw.
VKSTATUS VkRTParser::PictureCompanion(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (!TopIsExactly(VKRTTYPE_GRAPHIC))
        return signature == 0xFFF6 ? ResourceRecord(signature, offset, length)
                                   : AddRawRecord(signature, offset, length);
    auto* picture = static_cast<VkGraphicBody*>(Stack.back().GetRTObjectBody());
    switch (signature) {
        case 0xFFFC:
            return VkRaiseStatus(picture->AddCompanionRecord(Plain(signature, offset, length, VKRTTYPE_TABLE_BORDER)));
        case 0xE0:
        case 0xDF:
        case 0xFFE0:
        case 0xFFDF:
            return VkRaiseStatus(picture->AddCompanionRecord(Plain(signature, offset, length, VKRTTYPE_RESERVED_105)));
        default: {
            VkRTObject resource = Plain(signature, offset, length, VKRTTYPE_RESOURCE_RECORD);
            VkCDResourceFixed fixed{};
            // Read before the record is attached, so that one too short for the structure fails
            // without changing the picture.
            VKSTATUS status = resource.GetRTObjectBody()->ReadStructure(631, &fixed, 0);
            if (VkIsError(status)) return VkRaiseStatus(status);
            status = VkRaiseStatus(picture->AddReadChild(resource));
            // The formula flag decides the image type; without it the type set so far is kept.
            if (!VkIsError(status) && (fixed.Flags & VkCDResource::kFormula))
                picture->SetImageType(VKIMAGE_FORMULA_RESOURCE);
            return status;
        }
    }
}

VKSTATUS VkRTParser::InnerRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length,
                                 std::uint16_t next) {
    // A 0xFFF9 record is attached only when a 0xFFDC comes right after it. Followed by anything
    // else, even another 0xFFF9, or read with nothing open, it is kept raw.
    if (Stack.empty() || (signature == 0xFFF9 && next != 0xFFDC)) return AddRawRecord(signature, offset, length);
    VkRTObject record =
        Plain(signature, offset, length, signature == 0xFFF9 ? VKRTTYPE_EVENT_RECORD : VKRTTYPE_BLOB_RECORD);
    VkRTObjectBody* top = Stack.back().GetRTObjectBody();
    // A picture writes its attached records inside its frame: one read without a 0xDD
    // keeps them as children where they stood, rather than gaining a frame when saved.
    if (auto* picture = dynamic_cast<VkGraphicBody*>(top)) {
        if (!IsCurrentOpenedByBegin()) return AddRawRecord(signature, offset, length);
        return VkRaiseStatus(picture->AppendInnerRecord(record));
    }
    // The others write them before their contents and attributes, a button also before
    // its button record and an action hotspot before its name record: stored behind any
    // of those, they stay where they stood.
    auto* tree = treeOf(Stack.back());
    // False once the element has contents or attributes, since a record taken then would move
    // ahead of them when written.
    const bool ahead = tree && tree->GetChildCount() == 0 && !tree->HasHTMLTagsRecord();
    // The first class that matches decides. An element that refuses the record is not tried as
    // another class; the record falls through to the raw one at the end.
    if (auto* button = dynamic_cast<VkButtonBody*>(top)) {
        if (buttonTakes(button, ButtonPart::Script)) return VkRaiseStatus(button->AppendJavaScriptRecord(record));
    } else if (auto* action = dynamic_cast<VkActionHotspotBody*>(top)) {
        if (ahead && !action->HasNameRecord()) return VkRaiseStatus(action->AppendJavaScriptRecord(record));
    } else if (auto* field = dynamic_cast<VkFormFieldBody*>(top)) {
        if (ahead) return VkRaiseStatus(field->AppendJavaScriptRecord(record));
    }
    return AddRawRecord(signature, offset, length);
}

// ---- Hotspots and buttons --------------------------------------------------------

VKSTATUS VkRTParser::HotspotBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // Reads the fixed part of the record once and uses its type and flags to choose the class of
    // the element. What fits no class is kept raw.
    VkRTObject record = Plain(signature, offset, length, VKRTTYPE_RESOURCE_LINK_BEGIN);
    VkHotspotRecord fixed{};
    {
        VkThrowModeScope quiet(false);
        if (record.GetRTObjectBody()->ReadStructure(230, &fixed, 0) != 0)
            return AddRawRecord(signature, offset, length);
    }
    const ZMEMHANDLE handle = BlockHandle;
    const std::uint32_t at = BlockOffset + offset;
    // Tested before the signature, so a subform goes to its own reader whichever begin record it
    // has.
    if (fixed.Type == VKHOTSPOT_SUBFORM) return SubformBegin(signature, offset, length);
    if (signature == 0xFF7E || fixed.Type == 11)
        return ResourceLinkBegin(signature, offset, length, fixed.Type, fixed.Flags);
    switch (fixed.Type) {
        case 1:
        case 22:
            // The formula flag is looked at first: computed without formula is still a text popup,
            // formula with computed gives computed text, and formula alone gives a formula popup.
            if (!(fixed.Flags & VKHOTSPOT_FORMULA))
                return OpenElement(VkTextPopup(new VkTextPopupBody(signature, handle, at, length)));
            if (fixed.Flags & VKHOTSPOT_COMPUTED)
                return OpenElement(VkComputedText(new VkComputedTextBody(signature, handle, at, length)));
            return OpenElement(VkFormulaPopup(new VkFormulaPopupBody(signature, handle, at, length)));
        case 2: return OpenElement(VkActionHotspot(new VkActionHotspotBody(signature, handle, at, length)));
        case 15: {
            VkActiveObjectRecord object{};
            VkThrowModeScope quiet(false);
            // The object's structure follows directly behind the hotspot record, so the length has
            // to cover both before the second one is read at that offset.
            if (length < sizeof(VkHotspotRecord) + sizeof object ||
                record.GetRTObjectBody()->ReadStructure(516, &object, sizeof(VkHotspotRecord)) != 0)
                return AddRawRecord(signature, offset, length);
            try {
                // Object type 1 gets the applet body; other types share the general active object
                // body.
                if (object.ObjectType == 1)
                    return OpenElement(
                        VkActiveObject(VkRTObject(new VkRTJavaAppletBody(signature, handle, at, length))));
                return OpenElement(VkActiveObject(VkRTObject(new VkActiveObjectBody(signature, handle, at, length))));
            } catch (VKSTATUS) {
                // An object whose data runs past its record stays as it was read.
                return AddRawRecord(signature, offset, length);
            }
        }
        case 4: {
            VkRTAttachment icon;
            icon = VkRTObject(new VkRTAttachmentBody(signature, handle, at, length));
            return OpenElement(icon);
        }
        case 3: {
            // The first kind-3 record finds 1, sets 0 and opens a button. Until HotspotEnd sets it
            // back to 1, another such record is a fallback or is kept raw, and never opens a
            // second button.
            if (ButtonReady) {
                ButtonReady = 0;
                return OpenElement(VkButton(new VkButtonBody(signature, handle, at, length)));
            }
            // A second kind-3 record inside a button is its fallback formula.
            auto* button = dynamic_cast<VkButtonBody*>(Stack.empty() ? nullptr : Stack.back().GetRTObjectBody());
            if (button && buttonTakes(button, ButtonPart::Fallback))
                return VkRaiseStatus(button->SetFallbackRecord(record));
            return AddRawRecord(signature, offset, length);
        }
        case 12:
        case 13: return OpenElement(VkSection(new VkSectionBody(signature, handle, at, length)));
        default:
            // Attachments, links, subforms and active objects are kept as they are.
            return AddRawRecord(signature, offset, length);
    }
}

VKSTATUS VkRTParser::HotspotEnd(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // Set for any hotspot end, even one that is then kept raw, so the next kind-3 record opens a
    // button again.
    ButtonReady = 1;
    if (Stack.empty()) return AddRawRecord(signature, offset, length);
    // A picture inside the element may still be open, as nothing ends it explicitly. It has to go
    // first, or the end record would meet the picture instead of the element.
    if (TopIsExactly(VKRTTYPE_GRAPHIC)) {
        VKSTATUS status = ClosePictureBefore();
        if (VkIsError(status)) return status;
    }
    // Fetched only now, because closing the picture may have changed the top or emptied the stack.
    VkRTObjectBody* top = Stack.empty() ? nullptr : Stack.back().GetRTObjectBody();
    VkHotspotEnd end(Plain(signature, offset, length, VKRTTYPE_HOTSPOT_END));
    VKSTATUS status = 0;
    if (auto* hotspot = dynamic_cast<VkHotspotBody*>(top)) status = hotspot->SetHotspotEndRecord(end);
    else if (auto* button = dynamic_cast<VkButtonBody*>(top)) status = button->SetHotspotEndRecord(end);
    else if (auto* icon = dynamic_cast<VkRTAttachmentBody*>(top)) status = icon->AddChild(end);
    else if (auto* section = dynamic_cast<VkSectionBody*>(top)) status = section->AttachHotspotEnd(end);
    else if (auto* subform = dynamic_cast<VkRTSubformBody*>(top)) status = subform->AttachEndRecord(end);
    else return AddRawRecord(signature, offset, length);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // An element framed by a 0xDD waits for its 0xDE.
    if (!IsCurrentOpenedByBegin()) return CloseContainer(nullptr);
    // An attachment icon keeps its end record as an ordinary child, so records after it stay in
    // order and need not be refused. The other elements hold theirs apart and have to see the 0xDE
    // next.
    AwaitingFrameEnd = !dynamic_cast<VkRTAttachmentBody*>(top);
    return 0;
}

// Gives a record to the button, hotspot or field on top if its place in the written order has not
// passed. Each case that breaks out of the switch ends in the raw record at the bottom.
VKSTATUS VkRTParser::HotspotOwned(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // With nothing open, 0xFFB1 is an error, while the other signatures are kept raw.
    if (signature == 0xFFB1 && Stack.empty()) return VkRaiseStatus(VKERR_PARSER_STACK_EMPTY);
    VkRTObjectBody* top = Stack.empty() ? nullptr : Stack.back().GetRTObjectBody();
    auto* button = dynamic_cast<VkButtonBody*>(top);
    auto* hotspot = dynamic_cast<VkHotspotBody*>(top);
    auto* field = dynamic_cast<VkFormFieldBody*>(top);
    switch (signature) {
        case 0xFFAB:
            if (button && buttonTakes(button, ButtonPart::Record))
                return VkRaiseStatus(button->SetButtonRecord(Plain(signature, offset, length, VKRTTYPE_BUTTON_RECORD)));
            break;
        case 0xFFB1: {
            VkRTObject code = Plain(signature, offset, length, VKRTTYPE_SCRIPT_RECORD);
            if (button) {
                if (buttonTakes(button, ButtonPart::ObjectCode))
                    return VkRaiseStatus(button->SetObjectCodeRecord(code));
                break;
            }
            if (auto* action = dynamic_cast<VkActionHotspotBody*>(top))
                return VkRaiseStatus(action->SetObjectCodeRecord(code));
            break;
        }
        case 0xFFF2:
            // The name record is written before the hotspot's contents and its end.
            if (hotspot && !hotspot->HasNameRecord() && hotspot->GetChildCount() == 0 &&
                !hotspot->HasHTMLTagsRecord() && hotspot->GetHotspotEndRecord().IsNull()) {
                // A resource link has an order of its own for its parts, so it must also agree to
                // take the name.
                auto* link = dynamic_cast<VkResourceLinkBody*>(hotspot);
                if (link && !link->TakesPart(VkResourceLinkBody::kNamePart)) break;
                hotspot->TakeNameRecord(Plain(signature, offset, length, VKRTTYPE_NAME_RECORD));
                return 0;
            }
            break;
        default:  // 0xFF7A
            // A hotspot writes its attributes after its contents, just before its end record:
            // stored anywhere else they stay where they are.
            if (hotspot && (hotspot->HasHTMLTagsRecord() || !hotspot->GetHotspotEndRecord().IsNull() ||
                            (NextSignature != 0x7F && NextSignature != 0xAA && NextSignature != 0xAE)))
                break;
            if (button && !buttonTakes(button, ButtonPart::Attributes)) break;
            // A field writes them once, before its contents.
            if (field && (field->GetChildCount() != 0 || field->HasHTMLTagsRecord())) break;
            // Reached only after the order tests of whichever element is on top have passed; with
            // none of the three there, the record is kept raw.
            if (button || hotspot || field) {
                treeOf(Stack.back())->TakeHTMLTagsRecord(Plain(signature, offset, length, VKRTTYPE_HTML_TAGS));
                return 0;
            }
            break;
    }
    return AddRawRecord(signature, offset, length);
}

// ---- Subforms --------------------------------------------------------------------

VKSTATUS VkRTParser::SubformBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VkRTObject subform;
    try {
        // Built before the neighbouring run is touched, so a record the constructor rejects is
        // kept raw with the tree unchanged.
        subform = VkRTObject(new VkRTSubformBody(signature, BlockHandle, BlockOffset + offset, length));
    } catch (VKSTATUS) {
        return AddRawRecord(signature, offset, length);
    }
    // An empty run directly before is the subform's own; behind a 0xDD it stands before
    // the container the 0xDD opened.
    VkRTObject candidate;
    {
        VkThrowModeScope quiet(false);
        if (IsAdoptPending()) {
            if (Stack.back().GetPreviousSibling(&candidate) != 0) candidate = VkRTObject();
        } else {
            // With nothing open the run is looked for in the root container, where the subform
            // itself would go.
            VkRTBaseContainerBody* current = Stack.empty() ? Root : treeOf(Stack.back());
            if (!current || current->GetLastChild(&candidate) != 0) candidate = VkRTObject();
        }
    }
    // Only a run of length 0 is taken over; one with a single character is real text and stays a
    // child.
    if (!candidate.IsNull() && candidate.IsType(VKRTTYPE_STYLIZED_TEXT) &&
        VkStylizedText(candidate).GetTextLength() == 0) {
        // Taken out of its container before it is attached, so that the run does not stand in the
        // tree twice.
        VKSTATUS status = candidate.RemoveFromContainer();
        if (!VkIsError(status))
            status = static_cast<VkRTSubformBody*>(subform.GetRTObjectBody())->AttachTextBefore(candidate);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return OpenElement(subform);
}

// Works on a subform that is already closed: it is then the last child of the current container.
// While it is still open it is the current container itself, and its own last child is looked at
// instead.
bool VkRTParser::SubformTakesRun(const VkRTObject& run, VKSTATUS* status) {
    *status = 0;
    VkRTBaseContainerBody* current = Stack.empty() ? Root : treeOf(Stack.back());
    VkRTObject last;
    if (!current || current->GetLastChild(&last) != 0 || !last.IsType(VKRTTYPE_SUBFORM)) return false;
    auto* subform = dynamic_cast<VkRTSubformBody*>(last.GetRTObjectBody());
    // One empty run is taken at most; a second one, or one with text, is left to the caller.
    if (!subform || !subform->GetTextAfter().IsNull() || VkStylizedText(run).GetTextLength() != 0) return false;
    *status = VkRaiseStatus(subform->AttachTextAfter(run));
    // True even when attaching failed, so the caller reads status and does not add the run itself.
    return true;
}
