#pragma once
// Active objects (applets) in rich text: a hotspot of kind 15 whose data holds the
// object's structure, four texts, its parameters and the names of the note attachments
// holding its files, which follow the object into another note.

#include <cstdint>
#include <vector>

#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/richtext/vkhotspot.h"

#pragma pack(push, 1)
struct VkActiveObjectRecord {  // structure 516
    std::uint16_t Version;
    std::uint16_t ObjectType;
    std::uint32_t Flags;
    std::uint8_t WidthUnit;
    std::uint8_t HeightUnit;
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint16_t SpacingUnit;
    std::uint16_t HSpace;
    std::uint16_t VSpace;
    std::uint16_t TextLength[4];
    std::uint16_t LinkCount;
    std::uint16_t ParameterCount;
    std::uint8_t Reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(VkActiveObjectRecord) == 52);

// One parameter: a plain name=value text, or a name with a compiled formula.
struct PVO_EXPORT VkActiveObjectParameter {
    VkString Name;
    VkString Value;
    bool IsFormula = false;
    std::vector<unsigned char> Formula;
    std::uint32_t GetSize() const;
};

class PVO_EXPORT VkActiveObjectBody : public VkHotspotBody {
public:
    // A new object of the type (61 or 62).
    explicit VkActiveObjectBody(std::uint32_t type = VKRTTYPE_ACTIVE_OBJECT);
    VkActiveObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkActiveObjectBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_ACTIVEOBJECTBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS CopyNoteObjects(VkNoteBody* source, const VkRichText& target) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    VKSTATUS ReadObjectRecord();
    VKSTATUS WriteObjectRecord();
    const VkActiveObjectRecord& GetStructure() const { return Structure; }
    VkActiveObjectRecord& MutableStructure() { return Structure; }
    using VkHotspotBody::GetText;
    const VkString& GetText(std::uint32_t index) const { return Texts[index]; }
    void SetTextAt(std::uint32_t index, const VkString& text) { Texts[index] = text; }
    std::vector<VkActiveObjectParameter>& Parameters() { return Params; }
    std::vector<VkString>& InternalLinks() { return Links; }
    // The text record (0xFFCA): empty without one.
    VKSTATUS GetRecordText(VkString* out);
    VKSTATUS SetRecordText(const VkString& text);

    // What the reader hands over; a third text run is 0xC00000BE.
    VKSTATUS SetTextRecord(const VkRTObject& record);
    VKSTATUS AddTextRun(const VkRTObject& run);
    VKSTATUS SetActiveEndRecord(const VkRTObject& end);
    // Copies the source note's attachment of the name into the target's note; when the
    // name is taken there the copy gets a free one and the link is renamed to it.
    VKSTATUS CopyLinkedAttachment(VkNoteBody* source, const VkString& name, const VkRichText& target);

private:
    VkHotspotRecord Header{};
    VkActiveObjectRecord Structure{};
    VkString Texts[4];
    std::vector<VkActiveObjectParameter> Params;
    std::vector<VkString> Links;
    VkRTObject TextRecord;
    VkRTObject Leading;
    VkRTObject Trailing;
};

// A Java applet: an active object with the defaults of a new one.
class PVO_EXPORT VkRTJavaAppletBody : public VkActiveObjectBody {
public:
    VkRTJavaAppletBody();
    VkRTJavaAppletBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
        : VkActiveObjectBody(signature, handle, offset, size) {
        SetType(VKRTTYPE_JAVA_APPLET);
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_RTJAVAAPPLETBODY; }
};

class PVO_EXPORT VkActiveObject : public VkHotspot {
public:
    VkActiveObject() = default;
    // 0xC0000020 for a null body; 0xC0000023 unless type 61 or 62 (thrown).
    explicit VkActiveObject(const VkRTObject& object);
    VKCLASSID GetClassID() const override { return VKCLASSID_ACTIVEOBJECT; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    VkActiveObjectBody* GetActiveObjectBody() const { return dynamic_cast<VkActiveObjectBody*>(GetRTObjectBody()); }
};

// A handle that binds Java applets only (type 62).
class PVO_EXPORT VkRTJavaApplet : public VkActiveObject {
public:
    VkRTJavaApplet() = default;
    // 0xC0000023 (thrown) for anything but an applet.
    explicit VkRTJavaApplet(const VkRTObject& object);
    VkRTJavaApplet& operator=(VkRTJavaAppletBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_RTJAVAAPPLET; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    VkRTJavaAppletBody* GetRTJavaAppletBody() const { return static_cast<VkRTJavaAppletBody*>(GetRTObjectBody()); }
    // The records' size; 0 without a body.
    std::uint32_t GetSize() const override;
};
