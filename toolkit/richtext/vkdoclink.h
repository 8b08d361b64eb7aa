#pragma once
// Document links in rich text: a link to a database, a view, a document or a named anchor
// in a document. A link is stored inline, with its target's ids in the record (0xFF92),
// or as an index into the note's document-link table (0xFF91); it moves between the two
// forms as it goes into or out of a rich text that belongs to a note.

#include <cstdint>

#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/richtext/vkrtrec.h"

class VkLinks;
class VkTamselSession;
class VkAnchorLocation;

// The target of a link, as the records and the link table hold it (40 bytes); a zero id
// names no such target.
struct VkLinkIDs {
    ZTIME Replica{};
    ZUNID View{};
    ZUNID Note{};
};
static_assert(sizeof(VkLinkIDs) == 40);

PVO_EXPORT bool VkIsZeroID(const void* id, std::uint32_t size);

class PVO_EXPORT VkRTLinkBody : public VkRTElementBody {
public:
    // From ids (an inline record): type 42..45. A zero replica or no session: 0xC000001B.
    // The server hint names the server the target was on; empty for none.
    VkRTLinkBody(std::uint32_t type, const VkLinkIDs& ids, const VkString& comment, const VkString& anchorText,
                 VkTamselSession* session, const VkString& serverHint = VkString());
    // From objects, any of which may be null; the comment and hint come from them.
    VkRTLinkBody(std::uint32_t type, const VkDatabase* database, const VkViewFolder* view, const VkNote* document,
                 const VkAnchorLocation* anchor, const VkString* anchorText = nullptr);
    // Over a stored record: 0xFF91 takes its ids from the table (an unset one gives zero ids).
    VkRTLinkBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size,
                 const VkLinks* table, VkTamselSession* session);
    // An empty link-table reference of the type, for a copy to fill.
    explicit VkRTLinkBody(std::uint32_t type);
    ~VkRTLinkBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTLINKBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS CopyNoteData(const VkRichText& source, const VkRichText& target) override;
    VKSTATUS GetRichText(VkRichText* out) override;
    VKSTATUS AdjustLinkIndex(std::uint32_t index, std::int32_t delta) override;
    VKSTATUS GetLinkID(std::uint16_t* out) override;
    VKSTATUS SetLinkID(std::uint16_t id) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    const VkLinkIDs& GetIDs() const { return IDs; }
    bool HasAnchor() const { return !Anchor.IsNull(); }
    // The three texts of the record: comment, server hint, anchor text.
    VKSTATUS GetTexts(VkString* comment, VkString* serverHint, VkString* anchorText);
    VKSTATUS ConvertToInline(const VkLinks* table);
    // Into the table of the note of into (a link without a note is left inline).
    VKSTATUS ConvertToLinkTable(const VkRichText& into);

private:
    void Init();
    // Writes the record (0xFF92 with the ids, or 0xFF91 with the index) with the text
    // tail and recreates the markers for it.
    VKSTATUS WriteLinkRecord(std::uint16_t signature, std::uint16_t linkID, const unsigned char* tail,
                             std::uint32_t tailLength);
    // The bytes behind the fixed part.
    VKSTATUS ReadTail(VkCDBuffer* out, std::uint32_t* length);

    VkLinkIDs IDs{};
    VkTamselSession* Session = nullptr;
    VkDatabase Database;
    VkViewFolder View;
    VkNote Document;
    VkRTObject Anchor;
};

// Any link; the derived handles narrow the types they take.
class PVO_EXPORT VkDatabaseLink : public VkRTElement {
public:
    VkDatabaseLink() = default;
    VkDatabaseLink(const VkDatabaseLink& other) = default;
    explicit VkDatabaseLink(const VkRTObject& object) : VkRTElement(object) { ValidateRTType(object); }
    explicit VkDatabaseLink(VkRTLinkBody* body) { SetBody(body); }
    explicit VkDatabaseLink(const VkDatabase& database);
    VkDatabaseLink(ZTIME replica, const VkString& comment, VkTamselSession* session,
                   const VkString& serverHint = VkString());
    VkDatabaseLink& operator=(const VkDatabaseLink& other) = default;
    VkDatabaseLink& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }

    VKCLASSID GetClassID() const override { return VKCLASSID_DATABASELINK; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    VkRTLinkBody* GetRTLinkBody() const { return dynamic_cast<VkRTLinkBody*>(GetRTObjectBody()); }

    // Throws 0xC0000020 without a body.
    VKSTATUS GetComment(VkString* out) const;
    std::uint16_t GetLinkID() const;
    // 0xD000012F for an empty hint.
    VKSTATUS GetServerHint(VkString* out) const;
    VKSTATUS GetAnchorText(VkString* out) const;
    VKSTATUS SetLinkID(std::uint16_t id);
    VKSTATUS SetTargetFrame(const VkString& frame);
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags);

protected:
    virtual bool Accepts(std::uint32_t type) const { return VkRTObject::IsTypeOf(type, VKRTTYPE_LINK); }
    VkRTLinkBody* Linked() const;
};

class PVO_EXPORT VkViewLink : public VkDatabaseLink {
public:
    VkViewLink() = default;
    explicit VkViewLink(const VkRTObject& object) : VkDatabaseLink() { *this = object; }
    VkViewLink(const VkDatabase& database, const VkViewFolder& view);
    VkViewLink(ZTIME replica, const ZUNID& view, const VkString& comment, VkTamselSession* session,
               const VkString& serverHint = VkString());
    VkViewLink& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_VIEWLINK; }

protected:
    bool Accepts(std::uint32_t type) const override { return type == VKRTTYPE_LINK_43 || type == VKRTTYPE_LINK_44; }
};

class PVO_EXPORT VkDocumentLink : public VkViewLink {
public:
    VkDocumentLink() = default;
    explicit VkDocumentLink(const VkRTObject& object) : VkViewLink() { *this = object; }
    VkDocumentLink(const VkViewFolder& view, const VkNote& document);
    VkDocumentLink(ZTIME replica, const ZUNID& view, const ZUNID& note, const VkString& comment,
                   VkTamselSession* session, const VkString& serverHint = VkString());
    VkDocumentLink& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_DOCUMENTLINK; }

protected:
    bool Accepts(std::uint32_t type) const override { return type == VKRTTYPE_LINK_44; }
};

class PVO_EXPORT VkAnchorLink : public VkDocumentLink {
public:
    VkAnchorLink() = default;
    explicit VkAnchorLink(const VkRTObject& object) : VkDocumentLink() { *this = object; }
    VkAnchorLink(const VkViewFolder& view, const VkAnchorLocation& anchor);
    VkAnchorLink(const VkViewFolder& view, const VkNote& document, const VkString& anchorText);
    VkAnchorLink(ZTIME replica, const ZUNID& view, const ZUNID& note, const VkString& comment,
                 const VkString& anchorText, VkTamselSession* session, const VkString& serverHint = VkString());
    VkAnchorLink& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_ANCHORLINK; }

protected:
    bool Accepts(std::uint32_t type) const override { return type == VKRTTYPE_LINK_45; }
};

// A named position in a document that anchor links point at (record 0xFFCB).
class PVO_EXPORT VkAnchorLocation : public VkRTTypedHandle<VKRTTYPE_ELEMENT_46, VKCLASSID_ANCHORLOCATION, VkRTElement> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkAnchorLocation() = default;
    // An unset text throws 0xC0000027.
    explicit VkAnchorLocation(const VkString& text);
    // An anchor without a name, as stored rich text may hold: no link reaches it, but it
    // keeps its place.
    static VkAnchorLocation Nameless();
    VkAnchorLocation& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VKSTATUS GetText(VkString* out) const;

private:
    void Build(const char* text, std::uint32_t count);
};

// Names a design element for a named-element link.
class PVO_EXPORT VkNamedElement {
public:
    std::uint32_t GetType() const { return Type; }
    void SetType(std::uint32_t type) { Type = type; }
    bool IsFormula() const { return Formula_; }
    // 0xC0000007 for the other kind; 0xC0000019 for a null out.
    VKSTATUS GetName(VkString* out) const;
    VKSTATUS SetName(const VkString& name);
    VKSTATUS GetFormula(VkFormula* out) const;
    VKSTATUS SetFormula(const VkFormula& formula);
    VKSTATUS GetDatabaseReplicaID(ZTIME* out) const;
    VKSTATUS SetDatabaseReplicaID(ZTIME replica);
    VKSTATUS GetDatabaseKind(std::uint32_t* out) const;
    VKSTATUS SetDatabaseKind(std::uint32_t kind);
    bool IsWildcardDatabase() const { return Wildcard; }

private:
    std::uint32_t Type = 0;
    VkString Name;
    VkFormula Formula;
    bool Formula_ = false;
    std::uint32_t DatabaseKind = 4;
    bool Wildcard = false;
    ZTIME Replica{};
};
