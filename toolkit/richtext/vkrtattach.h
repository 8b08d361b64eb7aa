#pragma once
// Objects in rich text that stand for something kept elsewhere in the note: attachment
// icons (a hotspot of kind 4 naming a file attachment of the note) and OLE objects (a run
// of records naming the note's OLE storage item). Deleting the element deletes what it
// names; copying rich text into another note copies that too, under a name unique there.

#include <cstdint>

#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkole.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtrec.h"

class VkNoteBody;

// The first of name, then name with its last characters replaced by 1, 2, ... 999 that
// no loaded attachment of the note carries; 0xD000012F when all are taken.
PVO_EXPORT VKSTATUS VkMakeUniqueAttachmentName(VkNoteBody* note, const VkString& name, VkString* out,
                                               bool includeName = false);

class PVO_EXPORT VkRTEmbeddedObjectBody : public VkRTElementBody {
public:
    explicit VkRTEmbeddedObjectBody(std::uint16_t signature);
    VkRTEmbeddedObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    VKCLASSID GetClassID() const override { return VKCLASSID_RTEMBEDDEDOBJECTBODY; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
};

class PVO_EXPORT VkRTAttachmentBody : public VkRTEmbeddedObjectBody {
public:
    // An empty icon for a copy to fill.
    VkRTAttachmentBody();
    // A new icon: its hotspot record, the default picture, the caption and the end record.
    VkRTAttachmentBody(const VkString& path, const VkString& attachmentName);
    VkRTAttachmentBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkRTAttachmentBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTATTACHMENTBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyNoteObjects(VkNoteBody* source, const VkRichText& target) override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS Delete() override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override;
    VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out) override;

    // The note's attachment of the icon's name (the given note, else the icon's); 0xD000012F
    // when there is none.
    VKSTATUS GetAttachment(VkNoteBody* note, VkAttachment* out);
    VKSTATUS GetAttachmentName(VkString* out);
    VKSTATUS SetAttachment(const VkAttachment& attachment);
    VKSTATUS SetCaption(const VkString& text);
    VKSTATUS SetIconPicture(const VkGraphic& picture);

private:
    // The two strings of the hotspot data.
    VKSTATUS ReadNames(VkString* attachmentName, VkString* fileName);
    VKSTATUS WriteNames(const VkString& attachmentName, const VkString& fileName);
    VkAttachment Attachment;
};

class PVO_EXPORT VkRTAttachment : public VkRTTypedHandle<VKRTTYPE_ATTACHMENT, VKCLASSID_RTATTACHMENT, VkRTElement> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkRTAttachment() = default;
    // An empty attachment name throws 0xC000001B.
    VkRTAttachment(const VkString& path, const VkString& attachmentName);
    // Shares the body and makes it an attachment icon.
    VkRTAttachment& operator=(const VkRTObject& object);

    VkRTAttachmentBody* GetRTAttachmentBody() const { return dynamic_cast<VkRTAttachmentBody*>(GetRTObjectBody()); }
    // Each throws 0xC0000020 without a body.
    VKSTATUS GetAttachmentName(VkString* out) const;
    VKSTATUS GetFilePath(VkString* out) const;
    VKSTATUS SetAttachment(const VkAttachment& attachment);
    VKSTATUS SetCaption(const VkString& text);
    VKSTATUS SetIconPicture(const VkGraphic& picture);

private:
    VkRTAttachmentBody* Checked() const;
};

// ---- OLE objects -----------------------------------------------------------------

class PVO_EXPORT VkRTOLEObjectEndBody
    : public VkRTRecordBody<VKRTTYPE_OLE_OBJECT_END, VKCLASSID_RTOLEOBJECTENDBODY, 219> {
public:
    using VkRTRecordBody::VkRTRecordBody;
};

class PVO_EXPORT VkRTOLEObjectEnd : public VkRTTypedHandle<VKRTTYPE_OLE_OBJECT_END, VKCLASSID_RTOLEOBJECTEND> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkRTOLEObjectEnd() = default;
    // create: a new 8-byte end record.
    explicit VkRTOLEObjectEnd(bool create);
};

class PVO_EXPORT VkRTOLEObjectBody : public VkRTElementBody {
public:
    // An empty object for a copy to fill.
    VkRTOLEObjectBody();
    VkRTOLEObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkRTOLEObjectBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTOLEOBJECTBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyNoteObjects(VkNoteBody* source, const VkRichText& target) override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS Delete() override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override;
    VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out) override;

    VKSTATUS GetAttachmentName(VkString* out);
    // The three names of the begin record; the bytes behind them are kept on a rewrite.
    VKSTATUS GetNames(VkString names[3]);
    VKSTATUS SetNames(const VkString names[3]);
    // The note's OLE object item of the attachment name; 0xD000012F outside a rich text.
    VKSTATUS GetOLEObject(VkOLEObject* out);

    // What the reader hands over.
    VKSTATUS SetEndRecord(const VkRTObject& end);
    VKSTATUS SetPicture(const VkRTObject& picture);
    // False at the third run, which stays a plain child so that nothing read is lost.
    bool AddTextRun(const VkRTObject& run);
    std::uint32_t GetFillState() const { return FillState; }
    const VkRTObject& GetLeadingText() const { return Leading; }
    const VkRTObject& GetTrailingText() const { return Trailing; }
    const VkRTObject& GetPicture() const { return Picture; }
    void DropPicture() { Picture.SetBody(nullptr); }
    const VkRTObject& GetEndRecordObject() const { return End; }

private:
    VkOLEObject OLEObject;
    VkRTObject Leading;
    VkRTObject Picture;
    VkRTObject Trailing;
    VkRTObject End;
    std::uint32_t FillState = 0;
    VkOLEObject Source;
};

class PVO_EXPORT VkRTOLEObject : public VkRTTypedHandle<VKRTTYPE_OLE_OBJECT, VKCLASSID_RTOLEOBJECT, VkRTElement> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkRTOLEObject() = default;
    VkRTOLEObjectBody* GetRTOLEObjectBody() const { return dynamic_cast<VkRTOLEObjectBody*>(GetRTObjectBody()); }
    VKSTATUS GetAttachmentName(VkString* out) const;
    VKSTATUS GetOLEObject(VkOLEObject* out) const;
};
