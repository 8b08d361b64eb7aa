#pragma once
// Rich-text objects: handles on counted bodies, one object per composite record (or per
// group of records) of a rich-text value, held in a tree of containers.
//
// A body knows its place in the tree (parent and sibling links, which are handles, and
// an index value that orders every object of one rich text) and its record: either where
// it lies in the rich text's memory, or in a private copy while it is being changed.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/richtext/vkmblock.h"
#include "toolkit/richtext/vkrttype.h"

class VkRTObjectBody;
class VkRTBaseContainerBody;
class VkRTContainerBody;
class VkRTCursor;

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

private:
    void EnsureBody();
    void AssertNoOffset() const;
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
    VKSTATUS WriteStructure(std::uint16_t type, const void* source, std::uint32_t offset,
                            std::uint32_t minimumSize = 0, std::uint32_t count = 1);
    VKSTATUS MoveBytes(std::uint32_t length, std::int32_t delta, std::uint32_t offset);
    void MakePrivateCopy(std::uint32_t size);
    // The block that holds the current record.
    const VkMemoryBlock& CurrentBlock() const { return UseValueBlock() ? ValueBlock : RecordBlock; }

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
    VkRTBaseContainerBody* ParentBody() const;

    std::uint32_t Closed = 0;
    std::uint32_t Flags = 0;
    VkRTObject Parent;
    VkRTObject PreviousSibling;
    VkRTObject NextSibling;
    std::uint32_t IndexValue = VKRT_NO_INDEX_VALUE;
    VkRTTypeInfo Type;
    VkMemoryBlock RecordBlock;
    VkMemoryBlock ValueBlock;
};

class PVO_EXPORT VkRTBaseContainerBody : public VkRTObjectBody {
public:
    VkRTBaseContainerBody();
    explicit VkRTBaseContainerBody(std::uint16_t signature);
    VkRTBaseContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkRTBaseContainerBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTBASECONTAINERBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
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
    bool IsFramedByBeginRecord() const { return FramedByBeginRecord != 0; }
    bool IsAncestorOf(VkRTObjectBody* object) const;
    VKSTATUS ReassignIndexValues();
    std::uint32_t GetChildCount() const { return ChildCount; }
    void SetEndIndexValue(std::uint32_t value) { EndIndexValue = value; }

protected:
    friend class VkRTObjectBody;
    friend class VkRTContainerBody;
    VKSTATUS CreateFramingRecord(bool begin, std::uint16_t framedSignature);

    VkRTObject HTMLTagsRecord;
    VkRTObject NameTextRecord;
    VkRTObject FirstChild;
    VkRTObject LastChild;
    std::uint32_t ChildCount = 0;
    std::uint32_t EndIndexValue = VKRT_MAX_INDEX_VALUE;
    VkRTObject BeginRecord;
    VkRTObject EndRecord;
    std::uint32_t FramedByBeginRecord = 0;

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
};

// A form field in rich text, kept to its record and its name until the design classes
// give it its full behaviour.
class PVO_EXPORT VkFormFieldBody : public VkRTElementBody {
public:
    // type: 47 or one of its descendants.
    VkFormFieldBody(std::uint32_t type, const VkString& name);
    VKCLASSID GetClassID() const override { return VKCLASSID_FORMFIELDBODY; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VkString GetFieldName() const { return FieldName; }

private:
    VkString FieldName;
};

class PVO_EXPORT VkRTContainerBody : public VkRTBaseContainerBody {
public:
    // Signature 0: a container without a record of its own.
    explicit VkRTContainerBody(std::uint16_t signature = 0);
    VkRTContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);

    VKCLASSID GetClassID() const override { return VKCLASSID_RTCONTAINERBODY; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS GetText(VkString* out) override;

    // Cursors before the first and after the last element of the subtree; 0xD000012F
    // (not raised) and an empty cursor when there is none.
    virtual VKSTATUS GetStartCursor(VkRTCursor* cursor);
    virtual VKSTATUS GetEndCursor(VkRTCursor* cursor);
    VKSTATUS GetFontIDAt(const VkRTCursor& cursor, std::uint32_t* fontID);

    std::uint16_t AllocatePABID();
    std::uint16_t GetPABIDCounter() const { return PABIDCounter; }
    // Keeps new paragraph ids above those of a paragraph-attribute object read.
    VKSTATUS NoteParagraphID(const VkRTObject& object);
    VKSTATUS GetField(const VkString& name, VkRTObject* field);
    // Replaces container by its children; the body called on plays no part.
    VKSTATUS UnwrapContainer(VkRTBaseContainerBody* container);

protected:
    std::uint16_t PABIDCounter = 0;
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
