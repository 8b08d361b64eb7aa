#pragma once
// URL links and link hotspots: hotspots whose resource record (0xFFF6) says where they go
// (a URL, a document link, a named design element) and whose second begin record carries
// the visible description or URL text. A URL link read in its older plain form (one 0xFFAD
// begin record) is turned into the resource form on its first change.

#include <cstdint>

#include "toolkit/richtext/vkcdrec.h"
#include "toolkit/richtext/vkdoclink.h"
#include "toolkit/richtext/vkhotspot.h"

class PVO_EXPORT VkResourceLinkBody : public VkHotspotBody {
public:
    // Over a stored begin record (type 28 until a resource record retypes it).
    VkResourceLinkBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // An empty body for a copy to fill.
    explicit VkResourceLinkBody(std::uint16_t signature);
    // A link hotspot to the link's target, or to a named design element.
    explicit VkResourceLinkBody(const VkDatabaseLink& link);
    explicit VkResourceLinkBody(const VkNamedElement& element);
    // A URL link to a URL text or to the URL a formula computes.
    explicit VkResourceLinkBody(const VkString& url);
    explicit VkResourceLinkBody(const VkFormula& formula);
    ~VkResourceLinkBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RESOURCELINKBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS CopyNoteData(const VkRichText& source, const VkRichText& target) override;
    bool IsLastReference() const override;
    VKSTATUS AdjustLinkIndex(std::uint32_t index, std::int32_t delta) override;
    VKSTATUS GetLinkID(std::uint16_t* out) override;
    VKSTATUS SetLinkID(std::uint16_t id) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    VKSTATUS SetLink(const VkDatabaseLink& link);
    // A copy of the object (which must be a link) becomes the link.
    VKSTATUS SetLink(const VkRTObject& object);
    VKSTATUS SetDescription(const VkString& text);
    VKSTATUS SetNamedElement(const VkNamedElement& element);
    VKSTATUS SetURL(const VkString& url);
    VKSTATUS SetURLFormula(const VkFormula& formula);
    VKSTATUS GetResource(VkCDResource* out);
    VKSTATUS GetResourceObject(VkRTObject* out) const;
    const VkDatabaseLink& GetLink() const { return Link; }
    const VkRTObject& GetTextRun() const { return TextRun; }
    const VkRTObject& GetSecondRecord() const { return Second; }
    bool HasResource() const { return !Resource.IsNull(); }

    // The parts the hotspot writes, in this order, before its contents.
    enum Part { kResourcePart, kNamePart, kSecondPart, kRunPart, kLinkPart };
    // The reader hands a part over only while nothing written after it is held, so that
    // an untouched hotspot writes its records in the order they were read.
    bool TakesPart(Part part) const;

    // What the reader hands over.
    VKSTATUS SetResourceObject(const VkRTObject& record);
    VKSTATUS SetSecondRecord(const VkRTObject& record);
    VKSTATUS SetTextRun(const VkRTObject& run);
    // A link read inside the hotspot, attached without rewriting the hotspot's records.
    VKSTATUS TakeLink(const VkDatabaseLink& link) {
        Link = link;
        return 0;
    }

private:
    VKSTATUS WriteResource(const VkCDResource& resource);
    VKSTATUS EnsureResource(std::uint16_t type);
    VKSTATUS MakeSecondRecord();
    // The plain URL form turned into the resource form.
    VKSTATUS ToResourceForm(std::uint32_t resourceFlags, bool second);
    bool IsLinkFamily() const { return IsType(VKRTTYPE_RESOURCE_LINK); }

    VkRTObject TextRun;
    VkDatabaseLink Link;
    VkRTObject Resource;
    VkRTObject Second;
};

class PVO_EXPORT VkURLLink : public VkRTTypedHandle<VKRTTYPE_RESOURCE_LINK_30, VKCLASSID_URLLINK, VkHotspot> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkURLLink() = default;
    explicit VkURLLink(const VkString& url);
    explicit VkURLLink(const VkFormula& formula);
    VkURLLink& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkResourceLinkBody* GetResourceLinkBody() const { return dynamic_cast<VkResourceLinkBody*>(GetRTObjectBody()); }
    // The frame the URL opens in (a name record inside the hotspot); empty removes it.
    VKSTATUS SetTargetFrame(const VkString& frame);
};

class PVO_EXPORT VkLinkHotspot : public VkHotspot {
public:
    VkLinkHotspot() = default;
    VkLinkHotspot(const VkLinkHotspot& other) = default;
    explicit VkLinkHotspot(const VkRTObject& object) : VkHotspot() { *this = object; }
    explicit VkLinkHotspot(const VkDatabaseLink& link);
    explicit VkLinkHotspot(const VkNamedElement& element);
    VkLinkHotspot& operator=(const VkLinkHotspot& other) = default;
    VkLinkHotspot& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }

    VKCLASSID GetClassID() const override { return VKCLASSID_LINKHOTSPOT; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    VkResourceLinkBody* GetResourceLinkBody() const { return dynamic_cast<VkResourceLinkBody*>(GetRTObjectBody()); }
    // The frame the target opens in, as for URL links.
    VKSTATUS SetTargetFrame(const VkString& frame);
};

// Fills a resource record from a named element (database kinds 0..3 name special databases).
PVO_EXPORT VKSTATUS VkSetResourceFromNamedElement(VkCDResource* resource, const VkNamedElement& element);
