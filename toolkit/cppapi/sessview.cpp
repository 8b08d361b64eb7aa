// The session's answers that come from the names database's views: the current
// location document, the mail server, whether this machine is a server, and the ports
// the location disables.

#include <string>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vfindkey.h"
#include "toolkit/cppapi/ventbody.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/cppapi/vkview.h"

namespace {

// Answers questions about the current location, the mail server, the server role and the disabled
// ports by looking into the names database. openNames opens that database, findInView searches one
// of its views by key texts, and firstText reads an item of the document found. GetMailServer and
// RemoveDisabledPorts both build on GetLocationDocument, while IsServer searches for itself and
// remembers its answer in the session's Flags. A failed lookup generally ends as a plain answer,
// such as no match, the environment setting or false, and not as an error for the caller.
std::string bytes(const VkString& s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

VkString make(const std::string& s) { return VkString::FromGMBCS(s.data(), static_cast<std::uint32_t>(s.size())); }

// The part of a setting before its first comma, blanks trimmed.
std::string firstPart(const VkString& value) {
    std::string s = bytes(value);
    // Without a comma find returns npos, and substr then keeps the whole text.
    s = s.substr(0, s.find(','));
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // For " a.hzf , b" the part before the comma is " a.hzf ", b is 1 and e is 5, so five
    // characters remain: "a.hzf". A part of blanks alone gives an empty text.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A document of the view found by its leading sorted columns, matched whole, in any
// case and accent. False when none matches; failures are thrown.
bool findInView(VkDatabase& db, const char* viewName, const std::vector<VkString>& keys, VkDocument* out) {
    VkViewFolder view;
    // The status is not tested: the callers hold a throwing scope, so a missing view leaves here
    // as an exception.
    db.GetDatabaseBody()->GetDesignNote(VkString::FromGMBCS(viewName), VKDESIGN_VIEW_FOLDER, &view, VkString());
    if (VKSTATUS s = view.Open()) VkThrowStatus(s);
    VkVFFindKeys findKeys;
    for (const VkString& k : keys) findKeys.Append(k);
    VkVFFindOptions options;
    options.SetMatchWholeWord(true);
    VkVFEntry entry;
    // With a null out only the existence of a match is asked, as IsServer does.
    VKSTATUS s = view.Find(findKeys, &options, out ? &entry : nullptr);
    bool found = s == 0;
    if (found && out) entry.GetDocument(out);
    view.Close();
    return found;
}

// Uses just the first database of the comma-separated "names" setting, or names.hzf when that part
// is missing or blank. The handle is returned already open.
VkDatabase openNames(VkTamselSession& session) {
    std::string path = firstPart(session.GetEnvironmentString(VkString::FromGMBCS("names")));
    if (path.empty()) path = "names.hzf";
    VkDatabase names;
    session.GetDatabase(make(path), &names);
    if (VKSTATUS s = names.Open()) VkThrowStatus(s);
    return names;
}

// The first text value of an item of the document, or nothing.
bool firstText(VkDocument& doc, const char* item, std::string* value) {
    VkString name = VkString::FromGMBCS(item);
    if (!doc.HasItem(name)) return false;
    VkText text;
    // An item that cannot be read as text or has no values counts as absent, and value keeps what
    // it had.
    if (doc.GetItem(name, &text) || text.GetCount() == 0) return false;
    *value = bytes(text[0].GetText());
    return true;
}

}  // namespace

VKSTATUS VkTamselSession::GetLocationDocument(VkDocument* document) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!document) return VkRaiseStatus(VKERR_NULL_POINTER);
    *document = VkDocument();
    std::string location = bytes(GetEnvironmentString(VkString::FromGMBCS("Location")));
    // A setting of "Office,1,2" gives the key "Office"; blanks are kept, unlike in firstPart.
    location = location.substr(0, location.find(','));
    if (location.empty()) return VKWARN_NO_MATCH;
    VkThrowModeScope throwing(true);
    try {
        VkDatabase names = openNames(*this);
        VkString user = GetUserName();
        // The user's own location is preferred; the entry under "*" is searched only when the
        // first search finds nothing.
        bool found = findInView(names, "($Locations)", {user, make(location)}, document) ||
                     findInView(names, "($Locations)", {VkString::FromGMBCS("*"), make(location)}, document);
        if (!found) return VKWARN_NO_MATCH;
        document->SetOpenMode(1);
        return 0;
    } catch (VKSTATUS) {
        *document = VkDocument();
        // Any failure reads as "no location", and the document was reset so the caller gets no
        // half-filled one.
        return VKWARN_NO_MATCH;
    }
}

VkString VkTamselSession::GetMailServer() {
    RequireInitialized();
    std::string answer;
    bool answered = false;
    {
        VkThrowModeScope throwing(true);
        try {
            VkDocument location;
            if (GetLocationDocument(&location) == 0 && location.Open() == 0) {
                std::string value;
                if (firstText(location, "MailType", &value) && value == "1") {
                    // Answered with an empty name on purpose: the "MailServer" setting is then not
                    // consulted at the end.
                    answered = true;
                } else if (firstText(location, "MailServer", &value) && !value.empty() && value.size() <= 255) {
                    // A value that is missing, empty or longer than 255 bytes is passed over, and
                    // the setting answers instead.
                    answer = value;
                    answered = true;
                }
                location.Close();
            }
        } catch (VKSTATUS) {
            // Withdraws even an answer already found, for instance when Close throws.
            answered = false;
        }
    }
    if (!answered) return GetEnvironmentString(VkString::FromGMBCS("MailServer"));
    return make(answer);
}

bool VkTamselSession::IsServer() {
    if (Flags & kIsServerKnown) return (Flags & kIsServer) != 0;
    RequireInitialized();
    // Set before the work so that each return below leaves a remembered answer; the handler clears
    // it again, so a failure is retried on the next call. Term clears it too.
    Flags |= kIsServerKnown;
    VkThrowModeScope throwing(true);
    try {
        VkString serverKey = GetEnvironmentString(VkString::FromGMBCS("ServerKeyFileName"));
        VkString userKey = GetEnvironmentString(VkString::FromGMBCS("KeyFileName"));
        if (!serverKey.IsNull() && !userKey.IsNull() && serverKey.GetByteCount() && userKey.GetByteCount()) {
            if (bytes(serverKey) == bytes(userKey)) {
                Flags |= kIsServer;
                return true;
            }
            // Different file names settle the answer as no. Equal names in different directories,
            // such as "/a/x.id" and "/b/x.id", prove nothing, so the names database decides.
            if (bytes(VkExtractFileName(serverKey)) != bytes(VkExtractFileName(userKey))) return false;
        }
        VkDatabase names = openNames(*this);
        VkString user = GetUserName();
        VkString canonical, abbreviated;
        GetCanonicalName(&user, &canonical);
        GetAbbreviatedName(&canonical, &abbreviated);
        bool found = findInView(names, "$Servers", {canonical}, nullptr);
        // The abbreviated and original forms are searched only when they differ from those already
        // tried.
        if (!found && bytes(abbreviated) != bytes(canonical))
            found = findInView(names, "$Servers", {abbreviated}, nullptr);
        if (!found && bytes(user) != bytes(canonical) && bytes(user) != bytes(abbreviated))
            found = findInView(names, "$Servers", {user}, nullptr);
        names.Close();
        if (found) Flags |= kIsServer;
        return found;
    } catch (VKSTATUS) {
        Flags &= static_cast<std::uint16_t>(~(kIsServerKnown | kIsServer));
        return false;
    }
}

void VkTamselSession::RemoveDisabledPorts(VkText* ports) {
    VkDocument location;
    if (GetLocationDocument(&location) != 0 || location.Open() != 0) return;
    VkString name = VkString::FromGMBCS("DisabledPorts");
    VkText disabled;
    if (location.HasItem(name) && location.GetItem(name, &disabled) == 0) {
        // Walks backwards because Delete shifts later ports down: removing index 1 of three leaves
        // index 0, the next one to test, in place.
        for (std::uint32_t i = ports->GetCount(); i-- > 0;) {
            for (std::uint32_t k = 0; k < disabled.GetCount(); ++k) {
                if (VkStringCompare((*ports)[i].GetText(), disabled[k].GetText(), 0) == 0) {
                    ports->Delete(i, 1);
                    // Needed after the deletion, since index i may now be past the end or name
                    // another port.
                    break;
                }
            }
        }
    }
    location.Close();
}
