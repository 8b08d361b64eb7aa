#pragma once
// The record reader: turns the flat sequence of composite records of a rich-text value
// into a tree of objects built in place over the records, so that what nobody changes
// is written back byte for byte.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/richtext/vkrtobj.h"

inline constexpr VKSTATUS VKERR_PARSER_STACK_OVERFLOW = 0xC00000C7u;
inline constexpr VKSTATUS VKERR_PARSER_STACK_EMPTY = 0xC00000C8u;
inline constexpr VKSTATUS VKERR_PARSER_STACK_INVALID = 0xC00000C9u;
inline constexpr VKSTATUS VKERR_RICH_TEXT_TRUNCATED = 0xC00000E1u;
inline constexpr VKSTATUS VKERR_CORRUPT_GRAPHIC = 0xC00000CAu;
// The deepest the reader nests open containers (the XML loader's limit too); an item that
// opens one more is refused with 0xC00000C7.
inline constexpr std::uint32_t VKRT_MAX_NESTING = 1000;
// The longest record the reader takes.
inline constexpr std::uint32_t VKRT_RECORD_LIMIT = 0x10400;

class VkRichText;
class VkRichTextBody;
class VkLinks;
class VkDatabaseLink;

// What the session's handler for damaged rich text is called with.
#pragma pack(push, 1)
struct VkGraphicHandlerRecord {
    VkRichText* RichText;
    std::uint32_t Position;
    std::uint16_t Signature;
    std::uint32_t Length;
    VKSTATUS Status;
};
#pragma pack(pop)

class PVO_EXPORT VkRTParser {
public:
    // root: the container the records go into while nothing is open.
    explicit VkRTParser(VkRTContainerBody* root);
    ~VkRTParser();
    VkRTParser(const VkRTParser&) = delete;
    VkRTParser& operator=(const VkRTParser&) = delete;

    // The memory that holds the records of the next value.
    VKSTATUS SetBlock(ZMEMHANDLE handle, std::uint32_t offset);
    // The rich text being read, handed to the handler for damaged rich text.
    void SetRichText(VkRichTextBody* body);
    // One record at recordOffset of the current value; nextSignature 0 when it is the
    // last. position: the bytes of the records before it.
    VKSTATUS ProcessRecord(std::uint32_t recordOffset, std::uint16_t signature, std::uint32_t length,
                           std::uint16_t nextSignature, std::uint32_t position);
    // The end of the item: 0xC00000E1 when containers are still open.
    VKSTATUS Finish(std::uint32_t position);

    VKSTATUS PushContainer(const VkRTObject& object);
    VKSTATUS PopContainer(VkRTObject* out);
    const VkRTObject& GetCurrentContainer() const;
    const VkRTObject& GetContainerAt(std::uint32_t depth) const;
    VKSTATUS ReserveStack(std::uint32_t capacity);
    bool IsStackEmpty() const { return Stack.empty(); }
    std::uint32_t GetStackCapacity() const { return Capacity; }

private:
    VKSTATUS Dispatch(std::uint32_t offset, std::uint16_t signature, std::uint32_t length, std::uint16_t next);
    VKSTATUS AddToCurrentContainer(const VkRTObject& object);
    VKSTATUS AddRawRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    bool IsAdoptPending() const;
    VKSTATUS OpenAdoptingContainer(const VkRTObject& container);
    VKSTATUS AdoptCompositeContainer(VkRTBaseContainerBody* body);
    VKSTATUS CloseContainer(VkRTObject* out);
    // At the end of a damaged item: closes the entry on top as a whole container.
    VKSTATUS CloseOpenEntry();
    // An OLE object or hotspot on top that was cut off before its own end record gets one.
    VKSTATUS EndCutOffElement();
    // A table whose cell is on top gets its end record and is finished, the cell kept.
    VKSTATUS FinishOpenTable();
    bool TopIs(std::uint32_t type) const;
    bool TopIsExactly(std::uint32_t type) const;
    bool IsCurrentOpenedByBegin() const;
    // Adopts the composite container a 0xDD opened, or adds and pushes.
    VKSTATUS OpenElement(const VkRTObject& element);
    VKSTATUS CallGraphicHandler(std::uint32_t signature, std::uint32_t length, std::uint32_t expectedType,
                                VKSTATUS status = VKERR_CORRUPT_GRAPHIC);
    VKSTATUS CheckPendingPicture();
    bool PictureOnStack() const;
    bool PicturePending() const;
    void ResetPictureState();
    // Closes entries until a picture is on top (or none is left).
    VKSTATUS CloseToPicture();
    // Closes the picture on top before a record that cannot belong to it.
    VKSTATUS ClosePictureBefore();
    bool IsPictureRecord(std::uint16_t signature) const;
    VKSTATUS Picture(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS ImageRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS BitmapHeader(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS BitmapPart(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS Transparency(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS MetafileHeader(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS MetafileSegment(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS PictureCompanion(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS InnerRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length, std::uint16_t next);
    VKSTATUS HotspotBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS HotspotEnd(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS HotspotOwned(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VkRTObject Plain(std::uint16_t signature, std::uint32_t offset, std::uint32_t length, std::uint32_t type) const;
    VKSTATUS Paragraph(const VkRTObject& object, bool registered);
    VKSTATUS TextRun(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS Begin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS End(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS Color(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    // Links, link hotspots, URL links (vkrtreadlinks.cpp).
    VKSTATUS Link(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS AnchorLocation(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS ResourceLinkBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length, std::uint16_t kind,
                               std::uint32_t flags);
    VKSTATUS ResourceRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    // A text run a link hotspot on top takes; false when it does not.
    bool LinkHotspotTakesRun(const VkRTObject& run, VKSTATUS* status);
    // A link a link hotspot on top takes; false when it does not.
    bool HotspotTakesLink(const VkDatabaseLink& link, VKSTATUS* status);
    const VkLinks* LinkTable();
    // OLE objects and attachment icons (vkrtreadlinks.cpp).
    VKSTATUS OLERecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS ActiveObjectText(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    // An OLE object on top takes its picture and text runs as parts, not children.
    bool ElementTakesPart(const VkRTObject& object);
    // Tables, cells, sections and horizontal rules.
    VKSTATUS TableBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS TableCell(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS TableEnd(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS CellRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS TableRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS TablePending(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    // The cell on top takes a record of that rank after its contents.
    VKSTATUS CellTailPart(std::uint32_t rank);
    VKSTATUS SectionRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    // Subforms and the empty text runs around them (vkrtsubform.cpp's neighbour, vkrtreadpictures.cpp).
    VKSTATUS SubformBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    bool SubformTakesRun(const VkRTObject& run, VKSTATUS* status);
    // Form fields and the companion records that wait for them (vkrtreadtables.cpp).
    VKSTATUS Field(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    VKSTATUS FieldPending(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    bool IsPendingFieldRecord() const;
    // Companion records that no field took are written back as they were stored.
    VKSTATUS FlushPendingFieldRecords();
    VKSTATUS AddAsRaw(const VkRTObject& record);
    VKSTATUS HorizontalRule(std::uint16_t signature, std::uint32_t offset, std::uint32_t length);
    // The end records a pending table border or a section takes; true when taken.
    bool EndForTableOrSection(const VkRTObject& end, VKSTATUS* status);
    // A colour record or a text run that a section or a rule on top takes; true when taken.
    bool TakenByLayoutElement(const VkRTObject& object, VKSTATUS* status);
    // A stored definition read into a cell gets the cell-relative margins it is held with.
    VKSTATUS PlaceDefinition(const VkRTObject& definition);
    // Lifts a link hotspot that runs across a cell boundary off the stack.
    VKSTATUS LiftSpanningHotspot(VkRTObject* kept);

    VkRTContainerBody* Root;
    ZMEMHANDLE BlockHandle = 0;
    std::uint32_t BlockOffset = 0;
    std::vector<VkRTObject> Stack;
    std::uint32_t Capacity = 0;
    // The containers among the entries on the stack.
    std::uint32_t Nesting = 0;
    std::uint32_t JustOpened = 0;
    std::uint32_t AttachmentBeginDepth = 0;
    std::uint32_t ButtonReady = 1;
    std::uint32_t SectionRecordSeen = 1;
    // The picture data still announced.
    std::uint32_t SegmentsPending = 0;
    std::uint32_t ColorTablePending = 0;
    std::uint32_t PatternTablePending = 0;
    std::uint32_t BitmapComplete = 1;
    std::uint32_t MetafileComplete = 1;
    // 1: a segment count is wrong; 2: picture data is incomplete.
    std::uint16_t PictureProblems = 0;
    std::uint32_t Position = 0;
    // The signature of the record after the one being read (0 after the last).
    std::uint16_t NextSignature = 0;
    // An element that took its end record and waits for the 0xDE of its frame: any other
    // record there would be written back before that end record, so it is refused.
    bool AwaitingFrameEnd = false;
    // The cell on top writes its records after its contents in a fixed order (the table's
    // height record, its own records, the table's row timer): the rank of the last one it
    // holds, 0 while it holds none. Anything stored out of that order is refused.
    std::uint32_t CellTail = 0;
    std::unique_ptr<VkRichText> RichText;
    VkRichTextBody* RichTextBody = nullptr;
    // The note's link table, loaded on the first link (unset without one).
    std::shared_ptr<VkLinks> Links;
};

// Reads one rich-text value (the type word 1, then records at even offsets) into the
// parser. *position counts the record bytes read so far over every value. A record that
// is cut short, longer than the value or than the reader's limit stops the walk with
// 0xC0000026.
PVO_EXPORT VKSTATUS VkRTReadValue(VkRTParser& parser, const VkMemoryBlock& value, std::uint32_t* position);

// Reads the values, in order, into the root container; what is read is left unmodified.
// richText, when given, is what the handler for damaged rich text is told about.
PVO_EXPORT VKSTATUS VkRTReadValues(VkRTContainerBody* root, const VkMemoryBlock* const* values, std::uint32_t count,
                                   VkRichTextBody* richText = nullptr);
