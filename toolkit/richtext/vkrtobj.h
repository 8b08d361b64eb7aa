#pragma once
// Rich-text objects: handles on counted bodies, one object per composite record (or per
// group of records) of a rich-text value, held in a tree of containers.
//
// A body knows its place in the tree (parent and sibling links, which are handles, and
// an index value that orders every object of one rich text) and its record: either where
// it lies in the rich text's memory, or in a private copy while it is being changed.

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/richtext/vkmblock.h"
#include "toolkit/richtext/vkrttype.h"

class VkFormula;
class VkRTObjectBody;
class VkRTBaseContainerBody;
class VkRTContainerBody;
class VkStylizedTextBody;
class VkRTCursor;
class VkRichText;
class VkRichTextBody;
class VkFontStyle;
class VkNoteBody;
class VkParagraphStyle;
class VkPABDefinition;
class VkPABStyleName;
class VkPABHide;
class VkPABReference;
class VkNamedElement;
class VkTamselSession;
class VkDatabase;
class VkViewFolder;
class VkAttachment;
class VkNote;
class VkAnchorLocation;
class VkHevraScript;
class VkSimpleAction;
class VkSimpleActions;
class VkSubform;
class VkCompositeDataArray;
template <VKCLASSID Id>
class VkTypedNote;
using VkSharedField = VkTypedNote<VKCLASSID_SHAREDFIELD>;

// Where committed records go: the next record of size bytes is placed at *offset (which
// the sink may move to a new block) in *block.
class PVO_EXPORT VkRTRecordSink {
public:
    virtual ~VkRTRecordSink() = default;
    virtual VKSTATUS GetRecordPlace(std::uint32_t size, std::uint32_t* offset, VkMemoryBlock** block) = 0;
};

// A growable byte buffer for record scratch space.
class PVO_EXPORT VkCDBuffer {
public:
    explicit VkCDBuffer(std::uint32_t size);
    ~VkCDBuffer() { Free(); }
    VkCDBuffer(const VkCDBuffer&) = delete;
    VkCDBuffer& operator=(const VkCDBuffer&) = delete;

    void Free();
    unsigned char* Resize(std::uint32_t newSize, bool keep);
    unsigned char* GetData() const { return Data; }
    std::uint32_t GetSize() const { return Size; }

private:
    unsigned char* Data = nullptr;
    std::uint32_t Size = 0;
};

struct VkRTSelection;

class PVO_EXPORT VkRTObject : public VkSmartPtr {
public:
    VkRTObject() = default;
    VkRTObject(const VkRTObject& other);
    explicit VkRTObject(VkRTObjectBody* body);
    ~VkRTObject() override;
    VkRTObject& operator=(const VkRTObject& other);

    VKCLASSID GetClassID() const override { return VKCLASSID_RTOBJECT; }

    static bool IsTypeOf(std::uint32_t type, std::uint32_t ancestor);

    virtual bool operator==(const VkRTObject& other) const;
    virtual bool operator!=(const VkRTObject& other) const { return !(*this == other); }
    // This handle gets a new body copying other's; mode 1 keeps the copy's tree links.
    virtual VKSTATUS CreateCopy(const VkRTObject& other, std::uint32_t mode);
    virtual VKSTATUS GetAncestorOfType(std::uint32_t type, VkRTObject* out) const;
    virtual std::uint32_t GetOffset() const { return Offset; }
    virtual std::uint32_t GetSize() const;
    virtual bool HasOffset() const { return Offset != 0; }
    virtual bool IsValid() const;
    virtual VKSTATUS SetModified(bool flag);
    virtual void SetOffset(std::uint32_t offset);
    virtual void SetCharacter(VkRTObjectBody* textRunBody, std::uint32_t offset);
    virtual VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset);
    // Throw 0xC0000023 for a body or object of a foreign type; a null one passes.
    virtual void ValidateRTType(const VkRTObjectBody* body) const;
    virtual void ValidateRTType(const VkRTObject& object) const;

    void SetBody(VkRTObjectBody* body);
    VKSTATUS GetParent(VkRTObject* out) const;
    VKSTATUS GetPreviousSibling(VkRTObject* out) const;
    VKSTATUS GetNextSibling(VkRTObject* out) const;
    std::uint32_t GetType() const;
    bool IsType(std::uint32_t type) const;
    VKSTATUS GetText(VkString* out) const;
    bool IsModified() const;
    bool IsBefore(const VkRTObject& other) const;
    VKSTATUS InsertAfter(const VkRTObject& object);
    VKSTATUS InsertBefore(const VkRTObject& object);
    // The object's records as raw records, which from then on are what it stores.
    VKSTATUS GetCompositeData(VkCompositeDataArray* out) const;
    VKSTATUS RemoveFromContainer();
    // The body after checking that it is a tree object; throws 0xC0000023.
    VkRTObjectBody* GetCheckedBody() const;
    // A detached copy of other; 0xC00000C6 when this handle's body sits in a container.
    VKSTATUS CopyFrom(const VkRTObject& other);
    VkRTObjectBody* GetRTObjectBody() const;

protected:
    friend class VkRTObjectBody;
    friend class VkStylizedTextBody;
    // Closes the body when this handle is its last, then lets go of it.
    void DropBody();
    void AttachAsCharacter();
    void DetachAsCharacter();
    std::uint32_t Offset = 0;
};

// A leaf element.
class PVO_EXPORT VkRTElement : public VkRTObject {
public:
    VkRTElement() = default;
    VkRTElement(const VkRTElement& other) = default;
    // Shares the object's body without testing its type.
    VkRTElement(const VkRTObject& object) : VkRTObject(object) {}
    explicit VkRTElement(VkRTObjectBody* body);
    VkRTElement& operator=(const VkRTElement& other) = default;
    VkRTElement& operator=(VkRTObjectBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_RTELEMENT; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    VkRTObjectBody* GetRTElementBody() const { return GetRTObjectBody(); }
};

// One raw composite record, read and written byte by byte or structure by structure.
class PVO_EXPORT VkCompositeData : public VkRTElement {
public:
    VkCompositeData() = default;
    VkCompositeData(const VkCompositeData& other) = default;
    VkCompositeData(const VkRTObject& object) : VkRTElement(object) {}
    VkCompositeData& operator=(const VkCompositeData& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_COMPOSITEDATA; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    std::uint32_t GetSize() const override;

    std::uint16_t GetCDSignature() const;
    VKSTATUS ReadBytes(std::uint32_t length, void* destination, std::uint32_t offset) const;
    VKSTATUS ReadStructure(std::uint16_t diskType, void* destination, std::uint32_t offset) const;
    VKSTATUS WriteBytes(std::uint32_t length, const void* source, std::uint32_t offset);
    VKSTATUS WriteStructure(std::uint16_t diskType, const void* source, std::uint32_t offset);

    // The object whose raw-record array holds this record (not counted).
    VkRTObjectBody* Owner = nullptr;

private:
    void EnsureBody();
};

// Every object that holds other objects: containers, text runs, tables, sections.
class PVO_EXPORT VkRTContainer : public VkRTObject {
public:
    VkRTContainer() = default;
    VkRTContainer(const VkRTContainer& other) : VkRTObject(other) {}
    // Checks the layer is started; a character position is refused.
    explicit VkRTContainer(const VkRTObject& object);
    explicit VkRTContainer(VkRTContainerBody* body);
    ~VkRTContainer() override;
    VkRTContainer& operator=(const VkRTContainer& other);
    VkRTContainer& operator=(const VkRTObject& object);
    VkRTContainer& operator=(VkRTContainerBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_RTCONTAINER; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VkRTContainerBody* GetRTContainerBody() const;

    // Creates an empty body first when there is none.
    VKSTATUS AddChild(const VkRTObject& object);
    // Throws 0xC0000020 without a body.
    std::uint16_t AllocatePABID();
    VKSTATUS GetField(const VkString& name, VkRTObject* field) const;
    VKSTATUS GetStartCursor(VkRTCursor* cursor) const;
    VKSTATUS GetEndCursor(VkRTCursor* cursor) const;

    // Appends create the body first; inserts with a null cursor append.
    VKSTATUS Append(const VkRTObject& object, VkRTObject* inserted = nullptr);
    VKSTATUS Append(const VkRichText& item);
    VKSTATUS Append(const VkString& text, bool convert = false);
    VKSTATUS Insert(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted = nullptr);
    VKSTATUS Insert(const VkRichText& item, VkRTCursor* cursor);
    VKSTATUS Insert(const VkString& text, VkRTCursor* cursor, bool lineFeeds);
    VKSTATUS InsertObject(const VkRTObject& object, bool keepText, VkRTObject* inserted);
    VKSTATUS Delete(VkRTObject* object);
    VKSTATUS Delete(const VkRTCursor& cursor, std::uint32_t count);
    VKSTATUS Delete(VkRTCursor* start, VkRTCursor* end);
    VKSTATUS SetText(const VkString& text, bool convert = false);
    bool GetSelection(const VkRTObject& object, VkRTSelection* out) const;
    bool GetSelection(const VkRTCursor& cursor, std::uint32_t type, VkRTSelection* out) const;
    bool GetSelection(const VkRTCursor& cursor, std::uint32_t count, bool split, VkRTSelection* out) const;
    bool GetSelection(const VkRTCursor& start, const VkRTCursor& end, bool split, VkRTSelection* out) const;
    VKSTATUS GetParagraphStyle(const VkRTCursor& cursor, VkParagraphStyle* out) const;
    VKSTATUS SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style) const;
    VKSTATUS SetParagraphStyleOf(const VkPABReference& reference, const VkParagraphStyle& style) const;
    VKSTATUS InsertParagraph(VkRTCursor* cursor) const;
    VKSTATUS SetPABIDRange(const VkPABReference& start, const VkPABReference& end, std::uint16_t id,
                           std::uint16_t second) const;
    VKSTATUS SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                               std::uint32_t mask) const;
    VKSTATUS FindParagraphDefinition(const VkParagraphStyle& style, VkPABDefinition* definition,
                                     VkPABStyleName* styleName, VkPABHide* hide) const;
    VKSTATUS CopyParagraphStyle(const VkParagraphStyle& source, VkParagraphStyle* target) const;
    VKSTATUS GetFontStyleAt(const VkRTCursor& cursor, VkFontStyle* out) const;
    VKSTATUS CopyRange(const VkRTCursor& start, const VkRTCursor& end, VkRichText* out) const;
    VKSTATUS CopyRange(const VkRTCursor& cursor, std::uint32_t count, VkRichText* out) const;
    VKSTATUS CopyRange(const VkRTObject& object, VkRichText* out) const;
    // Throws 0xC0000020 without a body.
    bool IsEmpty() const;
    // The element builders; each needs a body (0xC0000020) and places what it makes as
    // the body's builder of the same name does.
    VKSTATUS CreateTable(std::uint32_t rows, std::uint32_t columns, VkRTCursor* cursor, VkRTObject* out = nullptr);
    // A section with an empty title around the range.
    VKSTATUS CreateSection(const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out = nullptr);
    VKSTATUS CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out,
                           bool access);
    VKSTATUS CreateAnchorLocation(const VkString& text, VkRTCursor* cursor, VkRTObject* out = nullptr);
    VKSTATUS CreateAttachment(const VkString& path, VkRTCursor* cursor, const VkString& name, bool compress,
                              VkRTObject* out = nullptr);
    VKSTATUS CreateAttachment(const VkAttachment& attachment, VkRTCursor* cursor, VkRTObject* out = nullptr);
    VKSTATUS CreateButton(const VkString& label, const VkFormula& formula, VkRTCursor* cursor,
                          VkRTObject* out = nullptr);
    VKSTATUS CreateHorizontalRule(double width, double height, VkRTCursor* cursor, VkRTObject* out = nullptr);
    VKSTATUS CreateLink(const VkRTObject& link, const VkRTCursor& start, const VkRTCursor& end,
                        VkRTObject* out = nullptr);
    VKSTATUS CreateNamedElementLink(const VkNamedElement& element, const VkRTCursor& start, const VkRTCursor& end,
                                    VkRTObject* out = nullptr);
    VKSTATUS CreateURLLink(const VkString& url, const VkRTCursor& start, const VkRTCursor& end,
                           VkRTObject* out = nullptr);
    VKSTATUS CreateURLLinkText(const VkFormula& formula, const VkRTCursor& start, const VkRTCursor& end,
                               VkRTObject* out = nullptr);
    // Form fields, subforms and references to shared fields, at a cursor (null: at the end).
    VKSTATUS CreateField(const VkString& name, std::uint32_t type, VkRTCursor* cursor, VkRTObject* out = nullptr);
    VKSTATUS CreateSubform(const VkSubform& subform, VkRTCursor* cursor, VkRTObject* out = nullptr);
    VKSTATUS CreateComputedSubform(const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out = nullptr);
    VKSTATUS CreateSharedFieldReference(const VkSharedField& field, VkRTCursor* cursor, VkRTObject* out = nullptr);

private:
    void EnsureBody();
    VkRTContainerBody* Forward() const;
    void AssertNoOffset() const;
};

// While one lives on this thread, objects linked into a tree get no index values: the
// reader builds a whole tree this way and numbers it once at the end, where numbering
// as it goes would re-space the tree again and again as it nests deeper.
class PVO_EXPORT VkRTIndexDeferral {
public:
    VkRTIndexDeferral();
    ~VkRTIndexDeferral();
    VkRTIndexDeferral(const VkRTIndexDeferral&) = delete;
    VkRTIndexDeferral& operator=(const VkRTIndexDeferral&) = delete;
    static bool Active();
};

class PVO_EXPORT VkRTObjectBody : public VkBody {
public:
    enum : std::uint32_t {
        kModified = 1,
        kInvalid = 2,
        kValuePending = 16,
        kCompositeDataMode = 32,
        kMarked = 64,
    };

    VkRTObjectBody();
    // A new, empty record; the signature is not used.
    explicit VkRTObjectBody(std::uint16_t signature);
    // Over a stored record (size rounded up to even).
    VkRTObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkRTObjectBody() override;
    VkRTObjectBody(const VkRTObjectBody&) = delete;
    VkRTObjectBody& operator=(const VkRTObjectBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTOBJECTBODY; }
    VKSTATUS Close() override;

    virtual VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode);
    virtual VKSTATUS Delete();
    virtual VKSTATUS GetAncestorOfType(std::uint32_t type, VkRTObject* out);
    virtual std::uint32_t GetEndIndexValue() const { return IndexValue; }
    virtual std::uint32_t GetIndexPositions() const { return 1; }
    virtual std::uint32_t GetIndexValue() const { return IndexValue; }
    // The body as a container body, null for any other: in place of dynamic_cast on the
    // tree's hot paths, which compares type names across the libraries.
    virtual VkRTBaseContainerBody* AsBaseContainer() { return nullptr; }
    // The body as a text run or as a container, null for any other (the same reason).
    virtual VkStylizedTextBody* AsStylizedText() { return nullptr; }
    virtual VkRTContainerBody* AsContainer() { return nullptr; }
    virtual VKSTATUS GetText(VkString* out);
    virtual bool IsLastReference() const;
    // keepChildren matters for containers only.
    virtual VKSTATUS RemoveFromParent(bool keepChildren = false);
    virtual VKSTATUS SetCompositeDataMode(bool flag);
    virtual VKSTATUS SetMarked(bool flag);
    virtual std::uint32_t GetSize();
    virtual bool IsSizeConsistent();
    virtual VKSTATUS SetModified(bool flag);
    virtual void SetIndexValue(std::uint32_t value) { IndexValue = value; }
    virtual VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset);
    virtual VKSTATUS FlushValueBlock();
    // A handle that points at one of this body's characters (text runs keep a list).
    virtual void AttachCharacter(VkRTObject*) {}
    virtual void DetachCharacter(VkRTObject*) {}
    // The rich-text item the tree belongs to; 0xD000012F outside one.
    virtual VKSTATUS GetRichText(VkRichText* out);
    // Keeps text runs beside the object so that text can be typed there.
    virtual VKSTATUS EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor);
    // The selection of one object: the object itself.
    virtual bool GetSelection(const VkRTObject& object, VkRTSelection* out);
    // What an object keeps in its note (document links, fonts, attached files) follows it
    // into another rich text.
    virtual VKSTATUS CopyNoteData(const VkRichText& source, const VkRichText& target);
    virtual VKSTATUS CopyNoteObjects(VkNoteBody* source, const VkRichText& target);
    virtual VKSTATUS AddFonts(const VkRichText& target);
    virtual VKSTATUS AdjustLinkIndex(std::uint32_t index, std::int32_t delta);
    // Objects that refer to an entry of the note's link table answer with its index.
    virtual VKSTATUS GetLinkID(std::uint16_t* out);
    virtual VKSTATUS SetLinkID(std::uint16_t id);
    virtual VKSTATUS SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style);
    virtual VKSTATUS SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                       std::uint32_t mask);

    bool IsClosed() const { return Closed != 0; }
    std::uint32_t GetFlags() const { return Flags; }
    VKSTATUS GetParent(VkRTObject* out) const;
    VKSTATUS GetPreviousSibling(VkRTObject* out) const;
    VKSTATUS GetNextSibling(VkRTObject* out) const;
    VkRTObjectBody* GetRTParentBody() const { return Parent.GetRTObjectBody(); }
    std::uint32_t GetType() const { return Type.Get(); }
    void SetType(std::uint32_t type) { Type.Set(type); }
    bool IsType(std::uint32_t type) const { return Type.IsKindOf(type); }
    bool IsModified() const;
    bool IsValid();
    std::uint16_t GetCDSignature(std::uint32_t* length = nullptr);
    std::uint16_t GetBeginSignature();
    VKSTATUS GetRootContainer(VkRTObject* out, int flag);
    bool IsInSameTree(VkRTObjectBody* object);
    VKSTATUS GetCommonContainer(VkRTObjectBody* object, VkRTObject* out);
    bool IsBefore(VkRTObjectBody* object);
    VKSTATUS InsertAfter(const VkRTObject& object);
    VKSTATUS InsertBefore(const VkRTObject& object);
    bool UseValueBlock() const { return ValueBlock.GetSize() > 0; }
    void* LockRecord(std::uint32_t offset);
    void UnlockRecord();
    VKSTATUS ReadBytes(std::uint32_t length, void* destination, std::uint32_t offset);
    VKSTATUS ReadStructure(std::uint16_t type, void* destination, std::uint32_t offset, std::uint32_t count = 1);
    VKSTATUS WriteBytes(std::uint32_t length, const void* source, std::uint32_t offset, std::uint32_t minimumSize = 0);
    VKSTATUS WriteStructure(std::uint16_t type, const void* source, std::uint32_t offset, std::uint32_t minimumSize = 0,
                            std::uint32_t count = 1);
    VKSTATUS MoveBytes(std::uint32_t length, std::int32_t delta, std::uint32_t offset);
    void MakePrivateCopy(std::uint32_t size);
    // The block that holds the current record.
    const VkMemoryBlock& CurrentBlock() const { return UseValueBlock() ? ValueBlock : RecordBlock; }

    // Composite-data mode: the object's records were handed out as raw records (the
    // object's rich text must belong to a note), and their size and commit stand for the
    // object's own.
    VKSTATUS GetCompositeData(VkCompositeDataArray* out);
    bool IsCompositeDataMode() const { return (Flags & kCompositeDataMode) != 0 && RawRecords; }
    std::uint32_t GetRawRecordsSize() const;
    VKSTATUS CommitRawRecords(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset);

protected:
    friend class VkRTObject;
    friend class VkRTBaseContainerBody;
    friend class VkRTContainerBody;

    void CheckOpen() const;
    // The record size under the plain rule, without composite-data mode.
    std::uint32_t PlainSize();
    VKSTATUS PlainCommit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset);
    VKSTATUS PlainCopyFrom(VkRTObjectBody* other, std::uint32_t mode);
    // Asks for the gap between the neighbours of an insertion, re-spacing when tight.
    VKSTATUS FindRoom(bool after, std::uint32_t positions, std::uint32_t* lower, std::uint32_t* upper);
    // Re-spaces the siblings nearest that gap so that it holds the positions with room to
    // spare; false when only the whole parent would do.
    bool RespaceNear(bool after, std::uint32_t positions);
    // The gap between this object and its neighbour on the far side of an insertion.
    std::uint32_t SpacingNear(bool after) const;
    // Checks that `object` may be inserted beside this one; its body, or null with the status.
    VkRTObjectBody* Insertable(const VkRTObject& object, VKSTATUS* status) const;
    // Gives `n`, about to be inserted after or before this object, index values in the gap
    // there (its first, and a container's end value).
    VKSTATUS NumberInserted(bool after, VkRTObjectBody* n);
    VkRTBaseContainerBody* ParentBody() const;

    std::uint32_t Closed = 0;
    std::uint32_t Flags = 0;
    // The raw records of composite-data mode (owned).
    VkCompositeDataArray* RawRecords = nullptr;
    VkRTObject Parent;
    VkRTObject PreviousSibling;
    VkRTObject NextSibling;
    std::uint32_t IndexValue = VKRT_NO_INDEX_VALUE;
    VkRTTypeInfo Type;
    VkMemoryBlock RecordBlock;
    VkMemoryBlock ValueBlock;
    // Moves on whenever the record's bytes may have changed or moved, so that what is
    // worked out from them can be kept until then.
    std::uint64_t BlockRevision = 0;
};

// Inline: the tree's walks call it for every link they follow.
inline VkRTObjectBody* VkRTObject::GetRTObjectBody() const { return static_cast<VkRTObjectBody*>(GetBody()); }

// The body as a container body; null for a null body and for any other.
inline VkRTBaseContainerBody* VkRTContainerBodyOf(VkRTObjectBody* body) {
    return body ? body->AsBaseContainer() : nullptr;
}

class PVO_EXPORT VkRTBaseContainerBody : public VkRTObjectBody {
public:
    VkRTBaseContainerBody();
    explicit VkRTBaseContainerBody(std::uint16_t signature);
    VkRTBaseContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkRTBaseContainerBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTBASECONTAINERBODY; }
    VkRTBaseContainerBody* AsBaseContainer() override { return this; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    // Whether a deep copy of this body takes the child along (all of them, but for the
    // records a picture keeps beside its image).
    virtual bool CopiesChild(const VkRTObjectBody* /*child*/) const { return true; }
    VKSTATUS GetAncestorOfType(std::uint32_t type, VkRTObject* out) override;
    std::uint32_t GetEndIndexValue() const override { return EndIndexValue; }
    std::uint32_t GetIndexPositions() const override;
    bool IsLastReference() const override;
    VKSTATUS RemoveFromParent(bool keepChildren = false) override;
    VKSTATUS SetCompositeDataMode(bool flag) override;
    VKSTATUS SetMarked(bool flag) override;
    std::uint32_t GetSize() override;
    VKSTATUS SetModified(bool flag) override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    VKSTATUS GetRichText(VkRichText* out) override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) override;
    VKSTATUS CopyNoteData(const VkRichText& source, const VkRichText& target) override;
    VKSTATUS CopyNoteObjects(VkNoteBody* source, const VkRichText& target) override;
    VKSTATUS AddFonts(const VkRichText& target) override;

    virtual VKSTATUS AddChild(const VkRTObject& object);
    // Copies the source's children that lie between start and end (inclusive) into this
    // body, before insertionPoint or at the end.
    virtual VKSTATUS TrimToRange(const VkRTObject& start, const VkRTObject& end, VkRTObjectBody* source,
                                 const VkRTObject* insertionPoint);
    virtual VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out);
    virtual VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out);
    virtual VKSTATUS GetNextChildOfType(const VkRTObject& object, std::uint32_t type, VkRTObject* out);
    virtual VKSTATUS GetPreviousChildOfType(const VkRTObject& object, std::uint32_t type, VkRTObject* out);
    virtual bool HasChildren() const { return ChildCount != 0; }
    virtual VKSTATUS SetFirstChild(const VkRTObject& object);
    virtual VKSTATUS RemoveAllChildren();
    virtual VKSTATUS GetHTMLTags(VkHTMLTags* out);
    virtual VKSTATUS GetName(VkString* out);
    virtual VKSTATUS SetHTMLTags(const VkHTMLTags& tags);
    virtual VKSTATUS SetName(const VkString& name);

    VKSTATUS GetBeginRecord(VkRTObject* out) const;
    VKSTATUS GetEndRecord(VkRTObject* out) const;
    VKSTATUS GetFirstChild(VkRTObject* out) const;
    VKSTATUS GetLastChild(VkRTObject* out) const;
    VKSTATUS SetBeginRecord(const VkRTObject& object);
    VKSTATUS SetEndRecord(const VkRTObject& object);
    VKSTATUS CreateBeginRecord(std::uint16_t framedSignature);
    VKSTATUS CreateEndRecord(std::uint16_t framedSignature);
    // The reader hands framing records over as they are, without copying them; framed:
    // the begin record came from a stored 0xDD whose 0xDE is still to come.
    void TakeBeginRecord(const VkRTObject& object, bool framed);
    void TakeEndRecord(const VkRTObject& object);
    // The name (0xFFF2) and HTML-attributes (0xFF7A) records the reader read.
    void TakeNameRecord(const VkRTObject& object) { NameTextRecord = object; }
    void TakeHTMLTagsRecord(const VkRTObject& object) { HTMLTagsRecord = object; }
    bool HasNameRecord() const { return !NameTextRecord.IsNull(); }
    bool HasHTMLTagsRecord() const { return !HTMLTagsRecord.IsNull(); }
    bool IsFramedByBeginRecord() const { return FramedByBeginRecord != 0; }
    bool IsAncestorOf(VkRTObjectBody* object) const;
    // Whether the walk over this tree for objects of the type (GetFirstChildOfType, then
    // GetNextChildOfType from each one found) comes to the object: it takes an object of
    // the type without looking inside it, and enters only the containers it searches.
    bool WalkMeets(VkRTObjectBody* object, std::uint32_t type);
    VKSTATUS ReassignIndexValues();
    // The same, with room kept after the last child of growing (this body or one inside
    // it) for as many positions again as it holds, so that appending there stays cheap.
    VKSTATUS ReassignIndexValues(const VkRTBaseContainerBody* growing);
    std::uint32_t GetChildCount() const { return ChildCount; }
    void SetEndIndexValue(std::uint32_t value) { EndIndexValue = value; }

protected:
    friend class VkRTObjectBody;
    friend class VkRTContainerBody;
    VKSTATUS CreateFramingRecord(bool begin, std::uint16_t framedSignature);
    // What the children write.
    std::uint32_t ChildrenSize();
    // Gives this container room for that many positions after its last child from the
    // gap after it; false when there is not enough.
    bool WidenInto(std::uint32_t positions);

    VkRTObject HTMLTagsRecord;
    VkRTObject NameTextRecord;
    VkRTObject FirstChild;
    VkRTObject LastChild;
    std::uint32_t ChildCount = 0;
    std::uint32_t EndIndexValue = VKRT_MAX_INDEX_VALUE;
    VkRTObject BeginRecord;
    VkRTObject EndRecord;
    std::uint32_t FramedByBeginRecord = 0;
    // The item of a root container (not counted: the item holds its root).
    VkRichTextBody* RichTextOwner = nullptr;

private:
    // The first object of the type among the siblings from first on and inside them.
    static VKSTATUS findAmongSiblings(VkRTObjectBody* first, bool forward, std::uint32_t type, VkRTObject* out);
};

class PVO_EXPORT VkRTElementBody : public VkRTBaseContainerBody {
public:
    explicit VkRTElementBody(std::uint16_t signature);
    VkRTElementBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    VKCLASSID GetClassID() const override { return VKCLASSID_RTELEMENTBODY; }
    VKSTATUS Close() override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) override;
};

// Form fields (VkFormFieldBody) are declared with the design classes.
class VkFormFieldBody;

class PVO_EXPORT VkRTContainerBody : public VkRTBaseContainerBody {
public:
    // Signature 0: a container without a record of its own.
    explicit VkRTContainerBody(std::uint16_t signature = 0);
    VkRTContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);

    VKCLASSID GetClassID() const override { return VKCLASSID_RTCONTAINERBODY; }
    VkRTContainerBody* AsContainer() override { return this; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS GetText(VkString* out) override;

    // Cursors before the first and after the last element of the subtree; 0xD000012F
    // (not raised) and an empty cursor when there is none.
    virtual VKSTATUS GetStartCursor(VkRTCursor* cursor);
    virtual VKSTATUS GetEndCursor(VkRTCursor* cursor);
    VKSTATUS GetFontIDAt(const VkRTCursor& cursor, std::uint32_t* fontID);

    std::uint16_t AllocatePABID();
    // Takes that id for a new definition when nothing in the item uses it; later ids are
    // allocated past it.
    bool ClaimPABID(std::uint16_t id);
    std::uint16_t GetPABIDCounter() const { return PABIDCounter; }
    // Keeps new paragraph ids above those of a paragraph-attribute object read.
    VKSTATUS NoteParagraphID(const VkRTObject& object);
    VKSTATUS GetField(const VkString& name, VkRTObject* field);
    // The first subform element of the name in the subtree; 0xD000012F when none.
    VKSTATUS FindSubformElement(const VkString& name, VkRTObject* out);
    // References to shared fields in the subtree, also in its subforms, become local fields.
    VKSTATUS ConvertSharedFieldsToLocal();
    // The checks and bookkeeping for fields and subforms that object brings into the tree
    // at placement: duplicate names refused, fields registered with the design note.
    VKSTATUS RegisterFields(VkRTBaseContainerBody* placement, const VkRTObject& object);
    VKSTATUS CreateField(const VkString& name, std::uint32_t type, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateSubform(const VkSubform& subform, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateComputedSubform(const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateSharedFieldReference(const VkSharedField& field, VkRTCursor* cursor, VkRTObject* out);
    // Replaces container by its children; the body called on plays no part.
    VKSTATUS UnwrapContainer(VkRTBaseContainerBody* container);
    // Makes this body the root container of the item.
    VKSTATUS AttachToRichText(VkRichTextBody* item);
    void DetachFromRichText() { RichTextOwner = nullptr; }
    // Whether the last read brought a record stored in an older form to the current one
    // (an old field record): the tree then writes other bytes than it was read from.
    bool WasConvertedOnRead() const { return ConvertedOnRead; }
    void SetConvertedOnRead(bool on) { ConvertedOnRead = on; }

    // ---- Appending (at the end of the container) ----
    VKSTATUS AppendObject(const VkRTObject& object, VkRTObject* inserted);
    VKSTATUS AppendRichText(const VkRichText& item);
    // convert: line feeds start new paragraphs.
    VKSTATUS AppendText(const VkString& text, bool convert);
    // The style as this container stores it, before it is applied here.
    virtual VKSTATUS CopyParagraphStyle(const VkParagraphStyle& source, VkParagraphStyle* target);

    // ---- Copies into a new, free-standing rich text ----
    virtual VKSTATUS CopyRange(const VkRTSelection& selection, VkRichText* out);
    virtual VKSTATUS CopyRange(const VkRTObject& object, VkRichText* out);
    virtual VKSTATUS CopyRange(const VkRTCursor& start, const VkRTCursor& end, VkRichText* out);
    virtual VKSTATUS CopyRange(const VkRTCursor& cursor, std::uint32_t count, VkRichText* out);
    // Fills this empty root with the selection.
    VKSTATUS CopySelection(const VkRTSelection& selection);
    // Brings the paragraph records a copied tree uses from the source.
    VKSTATUS CopyMissingParagraphDefinitions(const VkRTObject& position, VkRTContainerBody* source);

    // ---- Insertion ----
    // whole: the object goes in as one child (else its children do); copy: a deep copy
    // goes in; keepText: text runs and paragraph records are kept around it. A null
    // cursor appends; the cursor ends behind what was inserted.
    virtual VKSTATUS InsertObject(const VkRTObject& object, bool whole, bool copy, bool keepText, VkRTCursor* cursor,
                                  VkRTObject* inserted);
    virtual VKSTATUS Insert(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted);
    virtual VKSTATUS Insert(const VkRichText& item, VkRTCursor* cursor);
    // lineFeeds: each line feed starts a new paragraph.
    virtual VKSTATUS Insert(const VkString& text, VkRTCursor* cursor, bool lineFeeds);
    virtual bool CanInsert(std::uint32_t type) const;
    bool IsEmpty() const;

    // ---- Element builders around a range ----
    // The hotspot (a detached container of type 27 or below) takes the objects between
    // the cursors.
    virtual VKSTATUS WrapInHotspot(const VkRTContainer& hotspot, const VkRTCursor& start, const VkRTCursor& end);
    virtual VKSTATUS WrapInSection(const VkRTContainer& section, const VkRTCursor& start, const VkRTCursor& end);
    // Action hotspots go around a range; buttons and computed text in at a cursor (null:
    // at the end). out, when given, receives the new element.
    VKSTATUS CreateActionHotspot(const VkFormula& formula, const VkRTCursor& start, const VkRTCursor& end,
                                 VkRTObject* out);
    VKSTATUS CreateButton(const VkString& label, const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out);
    // The same running a script or simple actions.
    VKSTATUS CreateActionHotspot(const VkHevraScript& script, const VkRTCursor& start, const VkRTCursor& end,
                                 VkRTObject* out);
    VKSTATUS CreateActionHotspot(const VkSimpleAction& action, const VkRTCursor& start, const VkRTCursor& end,
                                 VkRTObject* out);
    VKSTATUS CreateActionHotspot(const VkSimpleActions& actions, const VkRTCursor& start, const VkRTCursor& end,
                                 VkRTObject* out);
    VKSTATUS CreateButton(const VkString& label, const VkHevraScript& script, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateButton(const VkString& label, const VkSimpleAction& action, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateButton(const VkString& label, const VkSimpleActions& actions, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateComputedText(const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out);
    // Link hotspots and URL links go around a range; view links in at a cursor.
    VKSTATUS CreateLink(const VkRTObject& link, const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out);
    VKSTATUS CreateNamedElementLink(const VkNamedElement& element, const VkRTCursor& start, const VkRTCursor& end,
                                    VkRTObject* out);
    VKSTATUS CreateURLLink(const VkString& url, const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out);
    VKSTATUS CreateURLLink(const VkFormula& formula, const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out);
    VKSTATUS CreateViewLink(ZTIME replica, const ZUNID& view, const VkString& comment, VkTamselSession* session,
                            VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateViewLink(const VkDatabase& database, const VkViewFolder& view, VkRTCursor* cursor, VkRTObject* out);
    // Database, document and anchor links and anchor locations go in at a cursor (null:
    // at the end), from their targets or from ids.
    VKSTATUS CreateDatabaseLink(const VkDatabase& database, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateDatabaseLink(ZTIME replica, const VkString& comment, VkTamselSession* session, VkRTCursor* cursor,
                                VkRTObject* out);
    VKSTATUS CreateDocumentLink(const VkViewFolder& view, const VkNote& document, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateDocumentLink(ZTIME replica, const ZUNID& view, const ZUNID& note, const VkString& comment,
                                VkTamselSession* session, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateAnchorLink(const VkViewFolder& view, const VkAnchorLocation& anchor, VkRTCursor* cursor,
                              VkRTObject* out);
    VKSTATUS CreateAnchorLink(const VkViewFolder& view, const VkNote& document, const VkString& anchorText,
                              VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateAnchorLink(ZTIME replica, const ZUNID& view, const ZUNID& note, const VkString& comment,
                              const VkString& anchorText, VkTamselSession* session, VkRTCursor* cursor,
                              VkRTObject* out);
    VKSTATUS CreateAnchorLocation(const VkString& text, VkRTCursor* cursor, VkRTObject* out);
    // A rule of the width and height (twips) at a cursor (null: at the end).
    VKSTATUS CreateHorizontalRule(double width, double height, VkRTCursor* cursor, VkRTObject* out);
    // Attachment icons at a cursor: an icon made elsewhere, one for an attachment of the
    // note, or a file attached to the note under a name (made unique when it came from
    // the path).
    VKSTATUS CreateAttachment(const VkRTObject& icon, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateAttachment(const VkAttachment& attachment, VkRTCursor* cursor, VkRTObject* out);
    VKSTATUS CreateAttachment(const VkString& path, VkRTCursor* cursor, const VkString& name, bool compress,
                              VkRTObject* out);
    // The first attachment icon of the name in the subtree; 0xD000012F when none.
    VKSTATUS FindAttachment(const VkString& name, VkRTObject* out);
    // Tables go in at a cursor (null: at the end); sections go around a range. access: the
    // section carries an access field named by its title.
    virtual VKSTATUS CreateTable(std::uint32_t rows, std::uint32_t columns, VkRTCursor* cursor, VkRTObject* out);
    virtual VKSTATUS CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end,
                                   VkRTObject* out, bool access);
    virtual VKSTATUS CreateSection(const VkFormula* title, const VkRTCursor& start, const VkRTCursor& end,
                                   VkRTObject* out);

    // ---- Selections (throw what is not a matter of the selection) ----
    bool GetSelection(const VkRTObject& object, VkRTSelection* out) override;
    bool GetSelection(const VkRTCursor& cursor, std::uint32_t type, VkRTSelection* out);
    bool GetSelection(const VkRTCursor& cursor, std::uint32_t count, bool split, VkRTSelection* out);
    bool GetSelection(const VkRTCursor& start, const VkRTCursor& end, bool split, VkRTSelection* out);
    virtual bool IsValidHotspotContent(const VkRTSelection& selection);
    // The link-table indexes that the links of the selection use, ascending.
    VKSTATUS CollectLinkIndexes(const VkRTSelection& selection, std::vector<std::uint32_t>* out);

    // ---- Deletion ----
    using VkRTBaseContainerBody::Delete;
    virtual VKSTATUS Delete(VkRTObject* object);
    virtual VKSTATUS Delete(const VkRTCursor& cursor, std::uint32_t count);
    virtual VKSTATUS Delete(VkRTCursor* start, VkRTCursor* end);
    virtual VKSTATUS DeleteSelection(VkRTSelection* selection);
    virtual VKSTATUS RemoveLinks();
    // removed: ascending link ids whose entries went.
    virtual VKSTATUS RenumberLinks(const std::vector<std::uint32_t>& removed);
    virtual VKSTATUS RemoveLinkEntries(const std::vector<std::uint32_t>& removed);

    // ---- Paragraphs and font styles ----
    VKSTATUS SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style) override;
    VKSTATUS SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                               std::uint32_t mask) override;
    virtual VKSTATUS JoinNextParagraph(VkRTCursor* cursor);
    virtual VKSTATUS JoinParagraphs(VkRTCursor* start, VkRTCursor* end);
    virtual VKSTATUS JoinPreviousParagraph(VkRTCursor* cursor);
    // Gives this tree's paragraph ids new numbers above base; with a container, the
    // tree is made to fit into it (references without a definition take its first one).
    virtual VKSTATUS RenumberParagraphIDs(std::uint16_t base, std::uint16_t* highest, const VkRTContainer& into);
    virtual VKSTATUS SetPABIDRange(const VkPABReference& start, const VkPABReference& end, std::uint16_t id,
                                   std::uint16_t second);
    virtual VKSTATUS SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style);
    virtual VKSTATUS SetParagraphStyle(const VkRTCursor& start, const VkRTCursor& end, const VkParagraphStyle& style);
    // Restyles the paragraph of that reference alone: a cursor cannot name a reference, as
    // it resolves to the objects around it.
    VKSTATUS SetParagraphStyleOf(const VkPABReference& reference, const VkParagraphStyle& style);
    virtual VKSTATUS SetText(const VkString& text, bool convert);
    virtual VKSTATUS InsertParagraph(VkRTCursor* cursor);
    VKSTATUS RemoveParagraph(const VkPABReference& reference);
    VKSTATUS ReleaseParagraphDefinition(const VkPABReference& reference);
    VKSTATUS RemoveEmptyRunBeforeCursor(VkRTCursor* cursor);
    VKSTATUS PreserveParagraphDefinitions(const VkRTSelection& selection);

    // ---- Paragraph-style lookup ----
    virtual VKSTATUS GetParagraphStyle(const VkRTObject& object, VkParagraphStyle* out);
    virtual VKSTATUS GetParagraphStyle(VkParagraphStyle* out);
    virtual VKSTATUS FindParagraphDefinition(const VkParagraphStyle& style, VkPABDefinition* definition,
                                             VkPABStyleName* styleName, VkPABHide* hide);
    VKSTATUS FindPreviousParagraphRecord(const VkRTObject& object, std::uint32_t type, std::uint16_t id,
                                         VkRTObject* out, std::uint16_t second);
    VKSTATUS FindNextParagraphRecord(const VkRTObject& object, std::uint32_t type, std::uint16_t id, VkRTObject* out,
                                     std::uint16_t second);

    // ---- Text search (options: 1 case matters, 2 accents matter) ----
    virtual VKSTATUS FindFirstCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                        VkString* runText, std::uint32_t* position);
    virtual VKSTATUS FindFirstText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                   std::uint32_t* position);
    virtual VKSTATUS FindNextCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                       VkString* runText, std::uint32_t* position);
    virtual VKSTATUS FindNextText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                  std::uint32_t* position);
    virtual VKSTATUS FindLastCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                       VkString* runText, std::uint32_t* position);
    virtual VKSTATUS FindLastText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                  std::uint32_t* position);
    virtual VKSTATUS FindPreviousCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                           VkString* runText, std::uint32_t* position);
    virtual VKSTATUS FindPreviousText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                      std::uint32_t* position);

protected:
    VKSTATUS InsertRichText(const VkRichText& item, VkRTCursor* cursor);
    VKSTATUS JoinAt(const VkRTObject& reference, VkRTCursor* cursor);
    // The deletion of a selection with its paragraph records and links.
    VKSTATUS RemoveSelection(VkRTSelection* selection);
    // The common part of the two wraps.
    VKSTATUS Wrap(const VkRTContainer& wrapper, const VkRTCursor& start, const VkRTCursor& end, bool hotspot);
    // Gives r1..r2 of tree the style: a definition found or made, its id on the references.
    VKSTATUS StyleReferences(VkRTContainerBody* tree, bool inCell, const VkRTObject& r1, const VkRTObject& r2,
                             const VkRTCursor* fontEnd, const VkParagraphStyle& style);

    std::uint16_t PABIDCounter = 0;
    bool ConvertedOnRead = false;
};

// A stretch of a rich-text tree: its first and last object (character positions when it
// starts or ends inside a run), the object that holds it and the first object after it.
struct PVO_EXPORT VkRTSelection {
    VkRTObject Start;
    VkRTObject End;
    VkRTObject Container;
    VkRTObject Next;
};

// Places committed records one after another in one block of a fixed capacity, behind
// a leading type word 1: the flat form of a tree, as a rich-text value holds it.
class PVO_EXPORT VkRTRecordBuffer : public VkRTRecordSink {
public:
    explicit VkRTRecordBuffer(std::uint32_t recordBytes);
    VKSTATUS GetRecordPlace(std::uint32_t size, std::uint32_t* offset, VkMemoryBlock** block) override;
    VkMemoryBlock& GetBlock() { return Block; }

private:
    VkMemoryBlock Block;
};
