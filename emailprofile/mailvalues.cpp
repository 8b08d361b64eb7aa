/*
 * Fills a record's field structure with the values of a mail item. SetMailValues walks the Field
 * elements, compares each one's column with the names in a FieldMapping and writes the matching
 * value as the element's text. ReadFieldMapping takes those names from FieldMapping.xml in a given
 * directory, and ComponentDirectory finds the one this code was loaded from. Reads from the mail
 * run inside attempt, so a member that throws costs only its own value.
 */
#include "emailprofile/mailvalues.h"

#include "emailprofile/vb.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/xml/dom.h"
#include "trace/oxbytrace.h"

namespace mabrick {

namespace {

// Runs one assignment; a failure skips it and the walk goes on.
void attempt(const std::function<void()>& step) {
    // Swallows what derives from std::exception, MailUnreadable included; anything else passes
    // through. Where a step both reads and writes, the read comes first, so a failed read leaves
    // the field's text alone.
    try {
        step();
    } catch (const std::exception&) {}
}

// A mail value as a record can hold it: each character XML cannot hold becomes U+FFFD, and the
// trace says so (the form would otherwise give an empty profile).
std::string recordText(const std::string& value, const std::string& column) {
    std::size_t replaced = 0;
    std::string text = pvo::xml::xmlCharacters(value, &replaced);
    if (replaced > 0)
        OxbyOutputTrace(0, "Mabrick", "SetMailValues",
                        "the mail's value for %s held %d character(s) a record cannot hold, each replaced by U+FFFD",
                        column.c_str(), static_cast<int>(replaced));
    return text;
}

void setMailText(pvo::xml::Node& field, const std::string& value) {
    field.setText(recordText(value, field.getAttribute("FlPlnCmpntAttrDefColNm")));
}

// The whole text is written again, so earlier parts pass through recordText twice; their bad
// characters are already U+FFFD, which XML can hold, and are not counted again.
void append(pvo::xml::Node& field, const std::string& value) {
    std::string current = field.text();
    setMailText(field, current.empty() ? value : current + "; " + value);
}

std::string entryText(const std::string& name, const std::string& address) { return name + " <" + address + ">"; }

// Appends the recipients of the given types, a distribution list by its members.
void recipientWalk(pvo::xml::Node& field, const MailItem& mail, int typeA, int typeB) {
    std::vector<std::shared_ptr<Recipient>> recipients;
    // If the collection cannot be read, the list stays empty and nothing is appended.
    attempt([&] { recipients = mail.Recipients(); });
    for (const auto& r : recipients) {
        if (!r) continue;
        // One step per recipient, and another per member below, so an unreadable one drops out
        // alone.
        attempt([&] {
            int type = r->Type();
            if (type != typeA && type != typeB) return;
            std::shared_ptr<AddressEntry> entry = r->GetAddressEntry();
            const auto* members = entry ? entry->Members() : nullptr;
            // Members replace the list's own name, one level deep: a member that is itself a list
            // is written by its own name and address. An empty list is written like a single
            // recipient; an empty group Team from loadMailFile, whose address is empty, gives
            // "Team <>".
            if (members && !members->empty()) {
                for (const auto& m : *members) {
                    if (!m) continue;
                    attempt([&] { append(field, entryText(m->Name(), m->Address())); });
                }
                return;
            }
            append(field, entryText(r->Name(), r->Address()));
        });
    }
}

}  // namespace

std::string ComponentDirectory() {
    // The address of this function lies in the loaded library, so dladdr names the file that holds
    // this code, wherever the program was started. A path /opt/app/lib.so gives /opt/app; a name
    // without a slash gives the current directory.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ComponentDirectory), &info) == 0 || info.dli_fname == nullptr) return ".";
    std::string file = info.dli_fname;
    auto slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

// A missing file, text that does not load or a missing root element gives the default mapping, and
// an absent attribute keeps its member's default.
FieldMapping ReadFieldMapping(const std::string& directory) {
    FieldMapping m;
    std::string text;
    if (FILE* f = std::fopen((directory + "/FieldMapping.xml").c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    } else {
        return m;
    }
    try {
        pvo::xml::Document doc;
        if (!doc.loadXML(text)) return m;
        pvo::xml::Node e = doc.documentElement();
        if (!e) return m;
        auto take = [&](const char* attr, std::string& member) {
            if (auto v = e.attribute(attr)) member = *v;
        };
        take("From", m.from);
        take("Addressees", m.addressees);
        take("OtherRecipients", m.otherRecipients);
        take("Subject", m.subject);
        take("SentDate", m.sentDate);
        take("ReceivedDate", m.receivedDate);
        if (auto v = e.attribute("LoadTimeout")) {
            const std::string& t = *v;
            char* end = nullptr;
            const long seconds = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
            // The whole text must be a number from 1 to 86400, one day in seconds. "90" is taken;
            // "90s", "0", "86401" and an empty text keep the default.
            if (end != nullptr && *end == '\0' && seconds >= 1 && seconds <= 86400)
                m.loadTimeout = static_cast<int>(seconds);
        }
    } catch (const std::exception&) {
        // m may be half filled by now, so a fresh mapping is returned instead of a mix of file
        // values and defaults.
        return FieldMapping();
    }
    return m;
}

std::string DateTimeText(std::time_t t, const std::string& timeZone) { return vb::DateTimeText(t, timeZone); }

void SetMailValues(pvo::xml::Document& structure, const MailItem& mail, bool bSend, bool bAttachment,
                   const std::string& timeZone, const FieldMapping& map, std::time_t now) {
    if (bAttachment) return;
    pvo::xml::Node fields = structure.selectSingleNode("Fields");
    if (!fields) return;
    for (pvo::xml::Node field = fields.firstChild(); field; field = field.nextSibling()) {
        if (field.type() != pvo::xml::NodeType::Element || field.nodeName() != "Field") continue;
        const std::string column = field.getAttribute("FlPlnCmpntAttrDefColNm");
        // The comparisons form one chain: if the mapping gives two values the same column, only
        // the earlier branch writes it.
        if (column == map.from) {
            attempt([&] {
                if (bSend) {
                    auto user = mail.CurrentUser();
                    setMailText(field, entryText(user->Name(), user->Address()));
                } else {
                    setMailText(field, mail.SenderName());
                }
            });
        } else if (column == map.addressees) {
            std::string to;
            attempt([&] { to = mail.To(); });
            // append adds to what the field holds, so the old text goes first, but only when there
            // is a To text to take its place.
            if (!to.empty()) attempt([&] { field.setText(""); });
            // On sending, the recipient objects supply names with addresses; otherwise the display
            // text is used as it stands.
            if (bSend) recipientWalk(field, mail, 1, 1);
            else if (!to.empty()) attempt([&] { append(field, to); });
        } else if (column == map.otherRecipients) {
            std::string cc, bcc;
            attempt([&] { cc = mail.CC(); });
            attempt([&] { bcc = mail.BCC(); });
            // Cleared once for both lists, so CC "A; B" and BCC "C" end up as "A; B; C".
            if (!cc.empty() || !bcc.empty()) attempt([&] { field.setText(""); });
            if (bSend) {
                recipientWalk(field, mail, 2, 3);
            } else {
                if (!cc.empty()) attempt([&] { append(field, cc); });
                if (!bcc.empty()) attempt([&] { append(field, bcc); });
            }
        } else if (column == map.subject) {
            attempt([&] { setMailText(field, mail.Subject()); });
        } else if (column == map.sentDate) {
            // On sending, the caller's now stands in and SentOn is not read.
            attempt([&] { field.setText(DateTimeText(bSend ? now : mail.SentOn(), timeZone)); });
        } else if (column == map.receivedDate) {
            // On sending, the field keeps its text, as nothing has been received.
            if (!bSend) attempt([&] { field.setText(DateTimeText(mail.ReceivedTime(), timeZone)); });
        }
    }
}

}  // namespace mabrick
