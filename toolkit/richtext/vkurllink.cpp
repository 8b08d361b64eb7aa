// URL links and link hotspots.

#include "toolkit/richtext/vkurllink.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtchar.h"

namespace {

// These two signatures steer the setters below. A body with kResourceForm keeps its target in
// Resource and its hotspot data in Second, while a kPlainForm body carries the data in its own
// record. Second and the opening frame record are themselves written with kPlainForm.
constexpr std::uint16_t kResourceForm = 0xFF7E;
constexpr std::uint16_t kPlainForm = 0xFFAD;
constexpr std::uint32_t kPlainURLFlags = 0x10011009u;

// Gives a status a throwing outlet: zero returns quietly, and any other value leaves through
// VkThrowStatus.
VKSTATUS raiseThrown(VKSTATUS status) {
    if (status) VkThrowStatus(status);
    return 0;
}

// Lets a constructor, which cannot return a status, use a setter that does. The setter runs inside
// the quiet scope and its error is thrown afterwards. A status that VkIsError does not count as an
// error is dropped, so a warning does not stop construction.
template <typename F>
void throwing(F&& f) {
    VKSTATUS status = 0;
    {
        // The inner braces destroy this scope object before raiseThrown runs, so the throw happens
        // outside it.
        VkThrowModeScope quiet(false);
        status = f();
    }
    if (VkIsError(status)) raiseThrown(status);
}

// Chooses the class value that SetLink stores in the resource record. VKRTTYPE_LINK_42 gives 5,
// VKRTTYPE_LINK_43 gives 2, and any other link type falls back to 1.
std::uint16_t resourceClassOf(std::uint32_t linkType) {
    switch (linkType) {
        case VKRTTYPE_LINK_42: return 5;
        case VKRTTYPE_LINK_43: return 2;
        default: return 1;
    }
}

}  // namespace

// Fills a resource record from an element given by name or by formula, branching on the database
// kind. Kinds 4 and 5 identify the database by replica ID, kinds 0 to 3 are stored as a special
// database, and larger values are refused. Kind 2, for example, is written with a null replica and
// then passed to SetNamedElementSpecialDatabase(2), while kind 6 gives VKERR_INVALID_PARAMETER
// before the resource is touched.
VKSTATUS VkSetResourceFromNamedElement(VkCDResource* resource, const VkNamedElement& element) {
    if (!resource) return VkRaiseStatus(VKERR_NULL_POINTER);
    std::uint32_t kind = 0;
    element.GetDatabaseKind(&kind);
    VkString name;
    VkFormula formula;
    if (element.IsFormula()) element.GetFormula(&formula);
    else element.GetName(&name);
    // A null byFormula marks an element given by name. In the formula case name stays empty, so
    // just one of the two carries the element.
    const VkFormula* byFormula = element.IsFormula() ? &formula : nullptr;
    if (kind == 4 || kind == 5) {
        // Word 0 takes the time half and word 1 the date half. The words stay zero if no replica
        // ID can be read, and a formula element passes a null pointer instead of this array.
        std::uint32_t replica[2] = {};
        ZTIME id{};
        if (!byFormula && element.GetDatabaseReplicaID(&id) == 0) {
            replica[0] = id.time;
            replica[1] = id.date;
        }
        return resource->SetNamedElement(name, byFormula, element.GetType(), byFormula ? nullptr : replica);
    }
    // Kinds 4 and 5 have already returned above, so this test rejects 6 and up.
    if (kind > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = resource->SetNamedElement(name, byFormula, element.GetType(), nullptr);
    if (!VkIsError(status)) status = resource->SetNamedElementSpecialDatabase(kind);
    return status;
}

// ---- Construction ----------------------------------------------------------------

VkResourceLinkBody::VkResourceLinkBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                       std::uint32_t size)
    : VkHotspotBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_RESOURCE_LINK);
}

VkResourceLinkBody::VkResourceLinkBody(std::uint16_t signature) : VkHotspotBody(signature, 11, 0x5) {
    SetType(VKRTTYPE_RESOURCE_LINK);
}

// Starts directly in the resource form, so SetLink fills both Resource and Second. If SetLink
// fails, the status is thrown and no object results; C++ then destroys the members and bases but
// does not run this class's destructor.
VkResourceLinkBody::VkResourceLinkBody(const VkDatabaseLink& link) : VkHotspotBody(kResourceForm, 32, 0x5) {
    SetType(VKRTTYPE_RESOURCE_LINK);
    TextRun = VkStylizedText(VkString(""));
    throwing([&] { return SetLink(link); });
}

VkResourceLinkBody::VkResourceLinkBody(const VkNamedElement& element) : VkHotspotBody(kResourceForm, 32, 0x5) {
    SetType(VKRTTYPE_RESOURCE_LINK);
    TextRun = VkStylizedText(VkString(""));
    throwing([&] { return SetNamedElement(element); });
}

// Starts in the plain form and lets SetURL convert it. The type has to be set first, because
// SetURL refuses any body that is not VKRTTYPE_RESOURCE_LINK_30.
VkResourceLinkBody::VkResourceLinkBody(const VkString& url) : VkHotspotBody(kPlainForm, 11, kPlainURLFlags) {
    SetType(VKRTTYPE_RESOURCE_LINK_30);
    throwing([&] { return SetURL(url); });
}

VkResourceLinkBody::VkResourceLinkBody(const VkFormula& formula) : VkHotspotBody(kPlainForm, 11, kPlainURLFlags) {
    SetType(VKRTTYPE_RESOURCE_LINK_30);
    throwing([&] { return SetURLFormula(formula); });
}

// The qualified call names this class's Close outright; virtual dispatch in a destructor would not
// reach a derived override in any case.
VkResourceLinkBody::~VkResourceLinkBody() { VkResourceLinkBody::Close(); }

// Lets go of the parts this class adds before the base class closes. A body that is already closed
// gets a warning status and is left alone.
VKSTATUS VkResourceLinkBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    Link.SetBody(nullptr);
    TextRun.SetBody(nullptr);
    Resource.SetBody(nullptr);
    Second.SetBody(nullptr);
    return VkHotspotBody::Close();
}

// ---- Records ---------------------------------------------------------------------

VKSTATUS VkResourceLinkBody::EnsureResource(std::uint16_t type) {
    // An existing record is kept exactly as it is, including a type that differs from the one
    // asked for. Callers that depend on the type must set it themselves, as SetLink does.
    if (!Resource.IsNull()) return 0;
    VkCDResource empty;
    VKSTATUS status = empty.SetType(type);
    return status ? status : WriteResource(empty);
}

// Stores the resource into the Resource part, creating the record object on first use, and marks
// the hotspot modified so that Commit brings its dependent records into line. The setters change a
// record by GetResource, edit, then WriteResource.
VKSTATUS VkResourceLinkBody::WriteResource(const VkCDResource& resource) {
    if (Resource.IsNull()) {
        auto* body = new VkRTObjectBody(std::uint16_t(VkCDResource::kSignature));
        body->SetType(VKRTTYPE_RESOURCE_RECORD);
        Resource.SetBody(body);
    }
    VKSTATUS status = resource.WriteToObject(&Resource);
    if (!VkIsError(status)) status = SetModified(true);
    return status;
}

// Rebuilds the structured resource from the raw bytes of the Resource part. The result is a
// separate value, so edits to it have no effect until WriteResource is called.
VKSTATUS VkResourceLinkBody::GetResource(VkCDResource* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (Resource.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkRTObjectBody* body = Resource.GetRTObjectBody();
    std::uint32_t length = 0;
    body->GetCDSignature(&length);
    // The buffer has at least one byte, even when the record reports a length of zero.
    VkCDBuffer bytes(length ? length : 1);
    VKSTATUS status = body->ReadBytes(length, bytes.GetData(), 0);
    return VkIsError(status) ? status : out->Read(bytes.GetData(), length);
}

// A hotspot without a resource record yields a null object and success here, whereas GetResource
// raises VKERR_NOT_INITIALIZED_OBJECT for the same state.
VKSTATUS VkResourceLinkBody::GetResourceObject(VkRTObject* out) const {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = Resource;
    return 0;
}

// Creates the record that carries the hotspot data beside a resource record. It begins with no
// flags and no data; SetDescription and SetURL add the data, and Commit settles the border and URL
// flags.
VKSTATUS VkResourceLinkBody::MakeSecondRecord() {
    auto* body = new VkRTObjectBody(kPlainForm);
    body->SetType(VKRTTYPE_RESOURCE_LINK_BEGIN);
    VkRTObject record(body);
    VkHotspotRecord fixed{kPlainForm, sizeof(VkHotspotRecord), 11, 0, 0};
    VKSTATUS status = body->WriteStructure(230, &fixed, 0);
    // Second is replaced only once the header is written, so a failure leaves the earlier record
    // in place.
    if (!VkIsError(status)) Second = record;
    return status;
}

// Writes the text as hotspot data. In the resource form it goes to Second, which is created if
// absent; otherwise it goes into the body's own record. The record's flags are kept except
// VKHOTSPOT_IN_DOCUMENT, which is cleared.
VKSTATUS VkResourceLinkBody::SetDescription(const VkString& text) {
    if (!IsLinkFamily()) return VkRaiseStatus(VKERR_CONVERSION);
    VkRTObjectBody* target = this;
    if (GetCDSignature() == kResourceForm) {
        if (Second.IsNull()) {
            VKSTATUS status = MakeSecondRecord();
            if (VkIsError(status)) return status;
        }
        target = Second.GetRTObjectBody();
    }
    VkHotspotRecord fixed{};
    VKSTATUS status = target->ReadStructure(230, &fixed, 0);
    if (VkIsError(status)) return status;
    std::string data(text.GetTextPtr() ? text.GetTextPtr() : "", text.GetByteCount());
    // The terminating zero counts as part of the data, so a three-byte text is stored as four
    // bytes.
    data.push_back('\0');
    status = VkRewriteHotspotRecord(target, fixed.Signature, fixed.Flags & ~VKHOTSPOT_IN_DOCUMENT, data.data(),
                                    std::uint32_t(data.size()));
    return VkIsError(status) ? status : SetModified(true);
}

// Replaces the target link and derives the other records from it: the link's comment becomes the
// description, and in the resource form the comment, server hint, IDs and anchor text go into
// Resource. These steps work on the hotspot's own copy, not on the link passed in. The old link is
// dropped only after the copy has succeeded.
VKSTATUS VkResourceLinkBody::SetLink(const VkDatabaseLink& given) {
    if (!IsLinkFamily()) return VkRaiseStatus(VKERR_CONVERSION);
    // The hotspot keeps a copy of its own: the link it is given may belong to a tree that
    // closes it, and a closed link could never be written again.
    VkRTObject own;
    VKSTATUS status = VkRTCopyPart(given, &own);
    if (VkIsError(status)) return VkRaiseStatus(status);
    Link.SetBody(nullptr);
    // A null link clears the stored one and stops here, so the description and the resource record
    // keep their former contents.
    if (own.IsNull()) return SetModified(true);
    Link = own;
    const VkDatabaseLink& link = Link;
    VkString comment;
    status = link.GetComment(&comment);
    if (!VkIsError(status)) status = SetDescription(comment);
    if (!VkIsError(status) && GetCDSignature() == kResourceForm) {
        VkCDResource resource;
        status = EnsureResource(VkCDResource::kNoteLink);
        if (!VkIsError(status)) status = GetResource(&resource);
        // EnsureResource leaves the type of an existing record alone, so a hotspot that held
        // another kind of resource is switched to a note link here.
        if (!VkIsError(status)) status = resource.SetType(VkCDResource::kNoteLink);
        if (!VkIsError(status)) status = resource.SetClass(resourceClassOf(link.GetType()));
        if (!VkIsError(status)) status = resource.SetFileHint(comment);
        VkString hint;
        // The server hint is optional: a nonzero status from GetServerHint skips the field without
        // ending the chain. The anchor text further down differs, since an error there is
        // returned.
        if (!VkIsError(status) && link.GetServerHint(&hint) == 0) status = resource.SetServerHint(hint);
        if (!VkIsError(status)) {
            // A link whose record has this signature carries its identifiers inside itself, and
            // they are copied as ten 32-bit words, 40 bytes in all. Any other link is stored by
            // its 16-bit link ID.
            if (link.GetRTObjectBody()->GetCDSignature() == 0xFF92) {
                std::uint32_t words[10];
                std::memcpy(words, &link.GetRTLinkBody()->GetIDs(), sizeof words);
                status = resource.SetNoteLinkFields(words);
            } else {
                status = resource.SetNoteLink(link.GetLinkID());
            }
        }
        VkString anchor;
        if (!VkIsError(status)) status = link.GetAnchorText(&anchor);
        if (!VkIsError(status)) status = resource.SetLinkData(anchor);
        if (!VkIsError(status)) status = WriteResource(resource);
    }
    return VkIsError(status) ? status : SetModified(true);
}

// Accepts an untyped object by copying it into a VkDatabaseLink first. That copy may report
// failure by throwing, so the thrown status is caught and raised in the usual way.
VKSTATUS VkResourceLinkBody::SetLink(const VkRTObject& object) {
    if (!IsLinkFamily()) return VkRaiseStatus(VKERR_CONVERSION);
    VkDatabaseLink copy;
    VKSTATUS status = 0;
    try {
        status = copy.CreateCopy(object, 0);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return VkIsError(status) ? status : SetLink(copy);
}

// Builds a fresh resource and writes it over the old one, so no field of the earlier resource is
// merged in. Link and Second are not touched.
VKSTATUS VkResourceLinkBody::SetNamedElement(const VkNamedElement& element) {
    VkCDResource resource;
    VKSTATUS status = VkSetResourceFromNamedElement(&resource, element);
    return VkIsError(status) ? status : WriteResource(resource);
}

// Turns a plain URL hotspot into the resource form. It creates the begin and end frame records,
// rewrites the body's own record with kResourceForm, installs an empty URL resource and adds an
// end record. With second set it also makes a new Second for the URL text; without it, as for a
// formula, Second is cleared.
VKSTATUS VkResourceLinkBody::ToResourceForm(std::uint32_t resourceFlags, bool second) {
    VKSTATUS status = CreateBeginRecord(kPlainForm);
    if (!VkIsError(status)) status = CreateEndRecord(0xAE);
    VkHotspotRecord fixed{};
    if (!VkIsError(status)) status = ReadBeginRecord(&fixed);
    if (!VkIsError(status)) {
        // The existing flags carry over except VKHOTSPOT_URL, which Commit puts on Second instead
        // when the type is VKRTTYPE_RESOURCE_LINK_30.
        VkHotspotRecord record{kResourceForm, sizeof(VkHotspotRecord), 32, fixed.Flags & ~VKHOTSPOT_URL, 0};
        status = WriteStructure(230, &record, 0);
    }
    VkCDResource resource;
    if (!VkIsError(status)) status = resource.SetType(VkCDResource::kURL);
    (void)resourceFlags;
    if (!VkIsError(status)) Resource.SetBody(nullptr);
    if (!VkIsError(status)) status = WriteResource(resource);
    if (!VkIsError(status)) {
        if (second) status = MakeSecondRecord();
        else Second.SetBody(nullptr);
    }
    if (!VkIsError(status)) {
        try {
            // The end record starts with signature 0x7F. Commit rewrites it to 0xAE when the
            // hotspot has been modified and is in the resource form.
            End = VkHotspotEnd(std::uint16_t(0x7F));
        } catch (VKSTATUS thrown) {
            status = thrown;
        }
    }
    return status;
}

// Stores the URL in two places: in the Resource record and, zero-terminated, as the data of
// Second. A plain body is converted first, a resource body is updated in place, and any other
// signature is refused before anything changes.
VKSTATUS VkResourceLinkBody::SetURL(const VkString& url) {
    if (!IsType(VKRTTYPE_RESOURCE_LINK_30)) return VkRaiseStatus(VKERR_CONVERSION);
    const std::uint16_t signature = GetCDSignature();
    VKSTATUS status = 0;
    if (signature == kPlainForm) {
        status = ToResourceForm(0, true);
    } else if (signature == kResourceForm) {
        status = EnsureResource(VkCDResource::kURL);
        VkCDResource current;
        if (!VkIsError(status)) status = GetResource(&current);
        // A formula link has no Second, because SetURLFormula clears it. Changing such a link to a
        // literal URL therefore needs a new record to hold the text.
        if (!VkIsError(status) && (current.IsFormula() || Second.IsNull())) status = MakeSecondRecord();
    } else {
        return VkRaiseStatus(VKERR_CONVERSION);
    }
    VkCDResource resource;
    if (!VkIsError(status)) status = GetResource(&resource);
    if (!VkIsError(status)) status = resource.SetURL(url);
    if (!VkIsError(status)) status = WriteResource(resource);
    if (VkIsError(status)) return status;
    std::string data(url.GetTextPtr() ? url.GetTextPtr() : "", url.GetByteCount());
    data.push_back('\0');
    VkHotspotRecord fixed{};
    // Second is set by now: ToResourceForm was asked to make it, or the branch above found or made
    // one.
    VkRTObjectBody* second = Second.GetRTObjectBody();
    status = second->ReadStructure(230, &fixed, 0);
    if (!VkIsError(status))
        status = VkRewriteHotspotRecord(second, fixed.Signature, fixed.Flags, data.data(), std::uint32_t(data.size()));
    return VkIsError(status) ? status : SetModified(true);
}

// Stores a formula as the URL. A plain body is converted without a Second, and a body already in
// the resource form has its resource record updated.
VKSTATUS VkResourceLinkBody::SetURLFormula(const VkFormula& formula) {
    if (formula.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!IsType(VKRTTYPE_RESOURCE_LINK_30)) return VkRaiseStatus(VKERR_CONVERSION);
    const std::uint16_t signature = GetCDSignature();
    VKSTATUS status = 0;
    if (signature == kPlainForm) status = ToResourceForm(VkCDResource::kFormula, false);
    else if (signature == kResourceForm) status = EnsureResource(VkCDResource::kURL);
    else return VkRaiseStatus(VKERR_CONVERSION);
    VkCDResource resource;
    if (!VkIsError(status)) status = GetResource(&resource);
    if (!VkIsError(status)) status = resource.SetURLFormula(formula);
    if (!VkIsError(status)) status = WriteResource(resource);
    if (VkIsError(status)) return status;
    // Second holds literal URL text, which a formula link does not have. It is dropped after the
    // resource is written, so an earlier error leaves it in place.
    Second.SetBody(nullptr);
    return SetModified(true);
}

// Tells whether a record of the given part can still be attached without breaking the order in
// which Commit writes them. The part itself and all later ones must be empty, and there must be no
// children, tags record or end record. With Resource and Second held, for instance, the name part
// is refused because Second comes later, while the text run is still accepted.
bool VkResourceLinkBody::TakesPart(Part part) const {
    // The entries must follow the order of Part, with the link last, because the loop uses the
    // enum values as indexes.
    const bool held[] = {!Resource.IsNull(), HasNameRecord(), !Second.IsNull(), !TextRun.IsNull(), !Link.IsNull()};
    for (int i = part; i <= kLinkPart; ++i)
        if (held[i]) return false;
    return ChildCount == 0 && !HasHTMLTagsRecord() && End.IsNull();
}

// Attaches the record without marking the hotspot modified, so Commit can still treat the link as
// untouched. A null record is accepted and leaves the hotspot without a resource.
VKSTATUS VkResourceLinkBody::SetResourceObject(const VkRTObject& record) {
    Resource = record;
    return 0;
}

// Like SetResourceObject this does not mark the hotspot modified, but a null record is refused
// here.
VKSTATUS VkResourceLinkBody::SetSecondRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    Second = record;
    return 0;
}

// Attaches the run and marks both it and the hotspot modified, unlike the two setters above.
VKSTATUS VkResourceLinkBody::SetTextRun(const VkRTObject& run) {
    if (!IsLinkFamily()) return VkRaiseStatus(VKERR_CONVERSION);
    if (run.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    TextRun = run;
    run.GetRTObjectBody()->SetModified(true);
    run.GetRTObjectBody()->SetIndexValue(VKRT_MAX_INDEX_VALUE);
    return SetModified(true);
}

// ---- Tree operations -------------------------------------------------------------

VKSTATUS VkResourceLinkBody::CopyNoteData(const VkRichText& source, const VkRichText& target) {
    // The inner link is held apart from the children, so the call is passed to it explicitly. An
    // error there returns before the base class does its share.
    if (IsLinkFamily() && !Link.IsNull()) {
        VKSTATUS status = Link.GetRTObjectBody()->CopyNoteData(source, target);
        if (VkIsError(status)) return status;
    }
    return VkHotspotBody::CopyNoteData(source, target);
}

// Passes the index change to the inner link first, then to the base class, in the same way as
// CopyNoteData.
VKSTATUS VkResourceLinkBody::AdjustLinkIndex(std::uint32_t index, std::int32_t delta) {
    if (IsLinkFamily() && !Link.IsNull()) {
        VKSTATUS status = Link.GetRTObjectBody()->AdjustLinkIndex(index, delta);
        if (VkIsError(status)) return status;
    }
    return VkHotspotBody::AdjustLinkIndex(index, delta);
}

// Without a link this returns the error code directly, while SetLinkID passes the same code
// through VkRaiseStatus.
VKSTATUS VkResourceLinkBody::GetLinkID(std::uint16_t* out) {
    if (Link.IsNull()) return VKERR_INAPPROPRIATE;
    return Link.GetRTObjectBody()->GetLinkID(out);
}

VKSTATUS VkResourceLinkBody::SetLinkID(std::uint16_t id) {
    if (Link.IsNull()) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return Link.GetRTObjectBody()->SetLinkID(id);
}

// Compares the reference count with the references the hotspot's own structure accounts for: one,
// plus one per child, plus one if the link has an anchor. With two children and an anchor the
// limit is 4, so a count of 4 gives true and 5 gives false. A closed body gives false.
bool VkResourceLinkBody::IsLastReference() const {
    if (Closed) return false;
    std::uint32_t allowed = ChildCount + 1;
    if (IsLinkFamily() && Link.GetRTLinkBody() && Link.GetRTLinkBody()->HasAnchor()) ++allowed;
    return RefCount <= allowed;
}

// Adds up the same parts that Commit writes, so a part added to one must be added to the other.
// The call can also change the hotspot, since it may create the frame records. Commit does not
// create them and refuses a modified hotspot that has a name or tags but no frame, so the size has
// to be taken first in that case.
std::uint32_t VkResourceLinkBody::GetSize() {
    // A changed hotspot with a name or attributes is framed; one read without a frame
    // and not changed goes back as it was stored.
    if (BeginRecord.IsNull() && EndRecord.IsNull() && (!NameTextRecord.IsNull() || !HTMLTagsRecord.IsNull()) &&
        IsModified()) {
        VkThrowModeScope quiet(false);
        CreateBeginRecord(kPlainForm);
        CreateEndRecord(0xAE);
    }
    std::uint32_t size = VkRTObjectBody::GetSize();
    size += VkRTSizeIfSet(BeginRecord) + VkRTSizeIfSet(EndRecord) + VkRTSizeIfSet(NameTextRecord) +
            VkRTSizeIfSet(HTMLTagsRecord) + VkRTSizeIfSet(Resource) + VkRTSizeIfSet(Second);
    if (IsLinkFamily()) size += VkRTSizeIfSet(TextRun) + VkRTSizeIfSet(Link);
    return size + VkRTChildrenSize(this) + VkRTSizeIfSet(End);
}

// First brings the flags of Second and the end signature into line with the body, then checks the
// frame, and only then writes the parts in their fixed order. An error in the early steps returns
// before anything reaches the sink.
VKSTATUS VkResourceLinkBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = 0;
    VkHotspotRecord own{};
    // A link nobody changed writes its records as they were read.
    const bool untouched = !IsModified();
    if (!Second.IsNull() && !untouched) {
        VkHotspotRecord second{};
        status = ReadBeginRecord(&own);
        if (!VkIsError(status)) status = Second.GetRTObjectBody()->ReadStructure(230, &second, 0);
        if (!VkIsError(status)) {
            // The border flags follow the body's own record and the URL flag follows the type. If
            // Second shows a border but the body says none, a VKRTTYPE_RESOURCE_LINK_30 hotspot
            // ends up with VKHOTSPOT_NO_BORDER and VKHOTSPOT_URL set and VKHOTSPOT_SHOW_BORDER
            // cleared.
            std::uint32_t flags = second.Flags & ~(VKHOTSPOT_SHOW_BORDER | VKHOTSPOT_NO_BORDER | VKHOTSPOT_URL);
            flags |= own.Flags & (VKHOTSPOT_SHOW_BORDER | VKHOTSPOT_NO_BORDER);
            if (GetType() == VKRTTYPE_RESOURCE_LINK_30) flags |= VKHOTSPOT_URL;
            if (flags != second.Flags) {
                second.Flags = flags;
                status = Second.GetRTObjectBody()->WriteStructure(230, &second, 0);
            }
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (!End.IsNull() && !untouched) {
        // The resource form ends with 0xAE; the plain forms keep their pairing.
        const std::uint16_t begin = GetCDSignature();
        const std::uint8_t wanted = std::uint8_t(begin == kResourceForm ? 0xAE : VkHotspotEndSignature(begin));
        // A wanted value of zero leaves the end record as it is. For a resource form hotspot whose
        // end record is still 0x7F, the bytes 0xAE and 2 are written over it.
        if (wanted && End.GetRTObjectBody()->GetCDSignature() != wanted) {
            const std::uint8_t record[2] = {wanted, 2};
            status = End.GetRTObjectBody()->WriteBytes(2, record, 0);
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
    }
    // The frame records must be both present or both absent. A modified hotspot with a name or
    // tags must have them, while an untouched one may go back without.
    if (BeginRecord.IsNull() != EndRecord.IsNull() ||
        (BeginRecord.IsNull() && (!NameTextRecord.IsNull() || !HTMLTagsRecord.IsNull()) && !untouched))
        return VkRaiseStatus(VKERR_CORRUPT);
    *nextOffset = offset;
    // Each call moves nextOffset on, so the next part starts where the last one ended. The
    // sequence matches the order TakesPart enforces, and the outer frame closes after the
    // hotspot's own end record.
    status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(Resource, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(NameTextRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(Second, sink, nextOffset);
    if (!VkIsError(status) && IsLinkFamily()) status = VkRTCommitIfSet(TextRun, sink, nextOffset);
    if (!VkIsError(status) && IsLinkFamily()) status = VkRTCommitIfSet(Link, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(End, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// Copies the parts this class adds, then lets the base class copy the rest. Any nonzero status
// from the source check, not just an error, ends the copy.
VKSTATUS VkResourceLinkBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_RESOURCE_LINK);
    if (status) return status;
    auto* source = dynamic_cast<VkResourceLinkBody*>(other);
    // A source of another C++ class has none of these parts, so only its type and the base data
    // are taken over.
    if (source) {
        // The link is copied into a local handle first, so a failed copy leaves the present link
        // in place.
        VkRTObject link;
        status = VkRTCopyPart(source->Link, &link);
        if (!VkIsError(status)) {
            Link.SetBody(nullptr);
            if (!link.IsNull()) Link = link;
        }
        if (!VkIsError(status)) status = VkRTCopyPart(source->TextRun, &TextRun);
        if (!VkIsError(status)) status = VkRTCopyPart(source->Resource, &Resource);
        if (!VkIsError(status)) status = VkRTCopyPart(source->Second, &Second);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // The source may have a more specific type, such as VKRTTYPE_RESOURCE_LINK_30, so its type is
    // taken over rather than assumed.
    SetType(other->GetType());
    return VkHotspotBody::CopyFrom(other, mode);
}

// ---- Handles ---------------------------------------------------------------------

VkURLLink::VkURLLink(const VkString& url) {
    // The check comes before the body is allocated. If the body's constructor then throws, the
    // language frees the memory and the status passes on to the caller; build turns it back into a
    // return value.
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkResourceLinkBody(url));
}

VkURLLink::VkURLLink(const VkFormula& formula) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkResourceLinkBody(formula));
}

VkLinkHotspot::VkLinkHotspot(const VkDatabaseLink& link) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkResourceLinkBody(link));
}

VkLinkHotspot::VkLinkHotspot(const VkNamedElement& element) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkResourceLinkBody(element));
}

void VkLinkHotspot::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !body->IsType(VKRTTYPE_RESOURCE_LINK)) VkThrowStatus(VKERR_CONVERSION);
}

// Besides requiring a resource link, this overload refuses VKRTTYPE_RESOURCE_LINK_30, the type the
// URL constructors set. The body overload makes no such test. Null passes both, so an empty handle
// is valid.
void VkLinkHotspot::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && (!object.IsType(VKRTTYPE_RESOURCE_LINK) || object.IsType(VKRTTYPE_RESOURCE_LINK_30)))
        VkThrowStatus(VKERR_CONVERSION);
}

namespace {

// The target frame is stored as the hotspot's name, so setting one replaces the other. An empty
// handle has no body and gives VKERR_NOT_INITIALIZED_OBJECT.
VKSTATUS setTargetFrame(VkResourceLinkBody* body, const VkString& frame) {
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetName(frame);
}

}  // namespace

VKSTATUS VkURLLink::SetTargetFrame(const VkString& frame) { return setTargetFrame(GetResourceLinkBody(), frame); }

VKSTATUS VkLinkHotspot::SetTargetFrame(const VkString& frame) { return setTargetFrame(GetResourceLinkBody(), frame); }

// ---- Builders --------------------------------------------------------------------

namespace {

// Builds an element with a throwing constructor; the thrown status is raised.
template <typename Make>
VKSTATUS build(Make&& make) {
    try {
        make();
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return 0;
}

}  // namespace

// Wraps the range from start to end in a hotspot that leads to the given link. Both this container
// and the link must be able to supply their rich text, since note data is carried from one to the
// other before the hotspot is built.
VKSTATUS VkRTContainerBody::CreateLink(const VkRTObject& link, const VkRTCursor& start, const VkRTCursor& end,
                                       VkRTObject* out) {
    VkRichText here, there;
    VKSTATUS status = GetRichText(&here);
    if (VkIsError(status)) return status;
    VkRTObjectBody* body = link.GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    status = body->GetRichText(&there);
    if (VkIsError(status)) return status;
    // The link's table entry follows it into this rich text.
    status = body->CopyNoteData(there, here);
    if (VkIsError(status)) return status;
    VkLinkHotspot hotspot;
    // This must follow CopyNoteData: SetLink gives the hotspot its own copy, so later changes to
    // the link passed in would not reach it.
    status = build([&] { hotspot = VkLinkHotspot(VkDatabaseLink(link)); });
    if (!VkIsError(status)) status = WrapInHotspot(hotspot, start, end);
    if (!VkIsError(status) && out) *out = hotspot;
    return status;
}

// Needs no note data step as CreateLink does, because SetNamedElement writes just a resource
// record and sets no inner link.
VKSTATUS VkRTContainerBody::CreateNamedElementLink(const VkNamedElement& element, const VkRTCursor& start,
                                                   const VkRTCursor& end, VkRTObject* out) {
    VkLinkHotspot hotspot;
    VKSTATUS status = build([&] { hotspot = VkLinkHotspot(element); });
    if (!VkIsError(status)) status = WrapInHotspot(hotspot, start, end);
    if (!VkIsError(status) && out) *out = hotspot;
    return status;
}

namespace {

// Shared last step of both CreateURLLink overloads: it wraps the range, then applies the link's
// font style to the same range. The caller's out is set only after both have succeeded.
VKSTATUS placeURLLink(VkRTContainerBody* self, const VkURLLink& link, const VkRTCursor& start, const VkRTCursor& end,
                      VkRTObject* out) {
    VKSTATUS status = self->WrapInHotspot(link, start, end);
    if (VkIsError(status)) return status;
    VkFontStyle style;
    status = style.SetAttributes(5);
    if (!VkIsError(status)) status = self->SetFontStyleRange(start, end, style, 5);
    if (VkIsError(status)) return status;
    if (out) *out = link;
    return 0;
}

}  // namespace

VKSTATUS VkRTContainerBody::CreateURLLink(const VkString& url, const VkRTCursor& start, const VkRTCursor& end,
                                          VkRTObject* out) {
    VkURLLink link;
    VKSTATUS status = build([&] { link = VkURLLink(url); });
    return VkIsError(status) ? status : placeURLLink(this, link, start, end, out);
}

VKSTATUS VkRTContainerBody::CreateURLLink(const VkFormula& formula, const VkRTCursor& start, const VkRTCursor& end,
                                          VkRTObject* out) {
    VkURLLink link;
    VKSTATUS status = build([&] { link = VkURLLink(formula); });
    return VkIsError(status) ? status : placeURLLink(this, link, start, end, out);
}

// Unlike the hotspot builders, this places the link as one object at the cursor and wraps no text.
// A status thrown by the constructor is returned before anything is inserted.
VKSTATUS VkRTContainerBody::CreateViewLink(ZTIME replica, const ZUNID& view, const VkString& comment,
                                           VkTamselSession* session, VkRTCursor* cursor, VkRTObject* out) {
    VkViewLink link;
    VKSTATUS status = build([&] { link = VkViewLink(replica, view, comment, session); });
    return VkIsError(status) ? status : InsertObject(link, true, false, true, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateViewLink(const VkDatabase& database, const VkViewFolder& view, VkRTCursor* cursor,
                                           VkRTObject* out) {
    VkViewLink link;
    VKSTATUS status = build([&] { link = VkViewLink(database, view); });
    return VkIsError(status) ? status : InsertObject(link, true, false, true, cursor, out);
}

namespace {

// A link or anchor location made by make, placed as one object at the cursor.
template <typename Element, typename Make>
VKSTATUS placeAt(VkRTContainerBody* self, VkRTCursor* cursor, VkRTObject* out, Make&& make) {
    // The element is declared outside the lambda so that it outlives build and can be inserted. It
    // stays empty if make throws, and the error then returns before InsertObject.
    Element element;
    VKSTATUS status = build([&] { element = make(); });
    return VkIsError(status) ? status : self->InsertObject(element, true, false, true, cursor, out);
}

}  // namespace

VKSTATUS VkRTContainerBody::CreateDatabaseLink(const VkDatabase& database, VkRTCursor* cursor, VkRTObject* out) {
    return placeAt<VkDatabaseLink>(this, cursor, out, [&] { return VkDatabaseLink(database); });
}

VKSTATUS VkRTContainerBody::CreateDatabaseLink(ZTIME replica, const VkString& comment, VkTamselSession* session,
                                               VkRTCursor* cursor, VkRTObject* out) {
    return placeAt<VkDatabaseLink>(this, cursor, out, [&] { return VkDatabaseLink(replica, comment, session); });
}

VKSTATUS VkRTContainerBody::CreateDocumentLink(const VkViewFolder& view, const VkNote& document, VkRTCursor* cursor,
                                               VkRTObject* out) {
    return placeAt<VkDocumentLink>(this, cursor, out, [&] { return VkDocumentLink(view, document); });
}

VKSTATUS VkRTContainerBody::CreateDocumentLink(ZTIME replica, const ZUNID& view, const ZUNID& note,
                                               const VkString& comment, VkTamselSession* session, VkRTCursor* cursor,
                                               VkRTObject* out) {
    return placeAt<VkDocumentLink>(this, cursor, out,
                                   [&] { return VkDocumentLink(replica, view, note, comment, session); });
}

// The three overloads differ in how the target is named: by an anchor location, by a document and
// anchor text, or by IDs and anchor text. All of them go through placeAt.
VKSTATUS VkRTContainerBody::CreateAnchorLink(const VkViewFolder& view, const VkAnchorLocation& anchor,
                                             VkRTCursor* cursor, VkRTObject* out) {
    return placeAt<VkAnchorLink>(this, cursor, out, [&] { return VkAnchorLink(view, anchor); });
}

VKSTATUS VkRTContainerBody::CreateAnchorLink(const VkViewFolder& view, const VkNote& document,
                                             const VkString& anchorText, VkRTCursor* cursor, VkRTObject* out) {
    return placeAt<VkAnchorLink>(this, cursor, out, [&] { return VkAnchorLink(view, document, anchorText); });
}

VKSTATUS VkRTContainerBody::CreateAnchorLink(ZTIME replica, const ZUNID& view, const ZUNID& note,
                                             const VkString& comment, const VkString& anchorText,
                                             VkTamselSession* session, VkRTCursor* cursor, VkRTObject* out) {
    return placeAt<VkAnchorLink>(this, cursor, out,
                                 [&] { return VkAnchorLink(replica, view, note, comment, anchorText, session); });
}

// Inserts an anchor location, which the first CreateAnchorLink overload can take as its target,
// rather than a link.
VKSTATUS VkRTContainerBody::CreateAnchorLocation(const VkString& text, VkRTCursor* cursor, VkRTObject* out) {
    return placeAt<VkAnchorLocation>(this, cursor, out, [&] { return VkAnchorLocation(text); });
}
