// Filing of one e-mail for the mail add-in, with the undoing of every step
// on failure or cancel.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/journal.h"
#include "mail/prenvel.h"
#include "mail/sorvell.h"
#include "platform/ui/ui.h"
#include "platform/xml/dom.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "repository/oxbycfg.h"
#include "repository/oxbydeclare.h"
#include "repository/oxbyrecords.h"
#include "records/qvrinterfaces.h"
#include "repository/pvosession.h"
#include "security/rzpvosecurity.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "PvoOutlook";

// A stop the program was asked for (sorvell::stopFiling), and whether a filing is making
// things that a stop must undo.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_underway{false};

// A failing step: its text is shown unless the step was a cancel.
struct Failure {
    std::string text;
};

void showError(const std::string& message) {
    pvo::ui::UiCall call;
    if (!call.ok()) {
        OxbyOutputTrace(1, kModule, "File", "cannot show a message box: %s", call.error().c_str());
        return;
    }
    pvo::ui::messageBox(nullptr, message, PvoLoadString(3000), pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}

// The configuration values the filing needs, from the product configuration item.
int GetMolLogonInfo(RzDatastoreJop* datastore, std::string& host, std::string& itemType, std::string& adminPassword) {
    OxbycfgInfo_t info;
    if (GetOxbycfgInfo(datastore, info) != 0) {
        OxbyOutputTrace(1, kModule, "GetMolLogonInfo", "GetOxbycfgInfo() failed!");
        return -1;
    }
    host = info.MolHost.str();
    itemType = info.Outlook.str();
    adminPassword = info.PvoPwd.str();
    return 0;
}

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::vector<std::string> splitPaths(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    std::string all = list;
    std::size_t i = 0;
    while (i <= all.size()) {
        std::size_t end = all.find(';', i);
        if (end == std::string::npos) end = all.size();
        if (end > i) out.push_back(all.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

void emptyText(char** text) {
    if (text && *text) **text = '\0';
}

// Deletes a created item together with what its declaration made (bookkeeping, reference
// counts, made ACLs and privilege sets), in one transaction: either both go or neither.
bool releaseAndDelete(RzDatastoreJop* ds, RzDDO* item) {
    const char* fn = "File";
    try {
        ds->startTransaction();
        // The item first: it uses its made ACLs until it is gone.
        bool done = OxbyDeleteQzItem(ds, item->pidString()) == 0;
        if (done) {
            const std::int32_t released = RzPvoSecurity(ds).Release(item);
            if (released != 0) {
                OxbyOutputTrace(1, kModule, fn, "cannot release the ACLs of the item, rc=%d",
                                static_cast<int>(released));
                done = false;
            }
        }
        if (done) ds->commit();
        else ds->rollback();
        return done;
    } catch (const RzException& e) {
        OutputDebugRzException(&e, kModule, fn);
        try {
            ds->rollback();
        } catch (...) {}
        return false;
    }
}

// The installation's journal of filings (mail/journal.h); a line it cannot write is traced.
class Journal {
public:
    Journal() : journal_(root()) {}
    // The journal of an earlier filing, to write what became of it later.
    explicit Journal(std::string token) : journal_(root(), std::move(token)) {}
    static std::string path() {
        const std::string r = root();
        return r.empty() ? std::string() : pvo::mail::FilingJournal::fileOf(r);
    }
    void plan(std::size_t records, std::size_t crossReferences) const {
        check(journal_.plan(records, crossReferences));
    }
    void record(std::int32_t id) const { check(journal_.record(id)); }
    void done() const { check(journal_.done()); }
    void undone() const { check(journal_.undone()); }
    void left(const std::vector<std::int32_t>& ids) const { check(journal_.left(ids)); }
    void removed(std::int32_t id) const { check(journal_.removed(id)); }
    void kept(std::int32_t id) const { check(journal_.kept(id)); }

private:
    static std::string root() {
        RzString root;
        return GetOxbypath(root) == 0 ? root.str() : std::string();
    }
    void check(bool written) const {
        if (!written)
            OxbyOutputTrace(1, kModule, "File", "cannot write the journal of filings %s", journal_.path().c_str());
    }

    pvo::mail::FilingJournal journal_;
};

// The message as the add-in hands it over; the attachments' paths split from their list.
struct Mail {
    bool sending;
    const char* userName;
    const char* userAddress;
    const char* senderName;
    const char* sentDate;
    const char* toRecipients;
    const char* ccRecipients;
    const char* receivedDate;
    const char* subject;
    const char* messagePath;
    const char* withoutAttachmentsPath;
    const char* attachmentList;
    std::vector<std::string> attachments;
};

// Everything one call has made, so that a failure can undo it.
struct Filing {
    RzDatastoreJop user, superuser;
    bool loggedOn = false;
    Pvosession session;
    std::string host, itemType, adminPassword;
    std::vector<std::unique_ptr<RzDDO>> items;  // stored items, in the order of creation
    std::int32_t mainRecord = 0;
    std::vector<std::int32_t> attachmentRecords;  // declared attachment records
    int last = 0;
    Journal journal;
    bool planned = false;
    bool stopped = false;

    void fail(int result, const std::string& text) {
        last = result;
        throw Failure{text};
    }

    // A stop asked for is a failure of the step that would come next: what was made is undone.
    void checkStop() {
        if (!g_stop.load()) return;
        stopped = true;
        fail(-1, PvoLoadString(2054));
    }

    // Stores one item; a failure leaves nothing to undo, since the item was never added.
    RzDDO* create(const std::string& prefix, const std::string& path, const std::string& attributes) {
        checkStop();
        OxbyOutputTrace(3, kModule, "File", "%scalling OxbyCreateQzItem()...", prefix.c_str());
        RzDDO* raw = nullptr;
        last = OxbyCreateQzItem(&user, itemType.c_str(), path.c_str(), attributes.c_str(), raw);
        std::unique_ptr<RzDDO> item(raw);
        if (last != 0) fail(-1, PvoLoadString(2051));
        OxbyOutputTrace(3, kModule, "File", "%sOxbyCreateQzItem() was successful.", prefix.c_str());
        items.push_back(std::move(item));
        return items.back().get();
    }

    // Declares one item; a record whose id came back is undone with the rest even when the call failed.
    std::int32_t declare(const std::string& prefix, RzDDO* item, int definition, bool attachment) {
        checkStop();
        OxbyOutputTrace(3, kModule, "File", "%scalling Oxbydeclare()...", prefix.c_str());
        std::int32_t id = 0;
        last = Oxbydeclare(&user, session, 1, item, definition, CopyMolAttributes, id);
        if (id > 0) {
            if (attachment) attachmentRecords.push_back(id);
            else mainRecord = id;
            journal.record(id);
        }
        if (last == -2) {
            OxbyOutputTrace(3, kModule, "File", "%sOxbydeclare() was cancelled.", prefix.c_str());
            fail(-2, PvoLoadString(2011));
        }
        if (last != 0) fail(last, PvoLoadString(2015));
        OxbyOutputTrace(3, kModule, "File", "%sOxbydeclare() was successful.", prefix.c_str());
        return id;
    }

    void endRecordsSession() {
        if (session.pQvr != nullptr) Oxbylogoff(session);
    }

    void rollback(const char* server, bool cancel, char** serverText, char** userText, char** passwordText,
                  const std::string& text) {
        const char* fn = "File";
        OxbyOutputTrace(1, kModule, fn, "----------------");
        OxbyOutputTrace(3, kModule, fn, "connecting superuser datastore.");
        bool superuserUp = false;
        try {
            superuser.connect(RzString(server), RzString("pvoadmin"), RzString(adminPassword), RzString(""));
            superuserUp = true;
        } catch (const RzException& e) {
            OutputDebugRzException(&e, kModule, fn);
        } catch (const std::exception& e) {
            OxbyOutputTrace(1, kModule, fn, "superuser datastore: %s", e.what());
        }
        if (stopped) {
            OxbyOutputTrace(1, kModule, fn, "caught a stop.");
        } else if (cancel) {
            OxbyOutputTrace(1, kModule, fn, "caught a cancel.");
        } else {
            OxbyOutputTrace(1, kModule, fn, "caught an error!");
            OxbyOutputTrace(3, kModule, fn, "resetting server, username and password.");
            OxbyOutputTrace(3, kModule, fn, "*pszLSName = %s", serverText && *serverText ? *serverText : "");
            OxbyOutputTrace(3, kModule, fn, "*pszUserName = %s", userText && *userText ? *userText : "");
            emptyText(serverText);
            emptyText(userText);
            emptyText(passwordText);
        }
        OxbyOutputTrace(1, kModule, fn, "%s", text.c_str());

        // Without the administrator the user's own connection deletes what it can.
        RzDatastoreJop* deleter = superuserUp ? &superuser : (user.isConnected() ? &user : nullptr);
        OxbyOutputTrace(2, kModule, fn, "deleting created DDOs.");
        for (std::size_t i = 0; i < items.size(); ++i) {
            OxbyOutputTrace(3, kModule, fn, "deleting DDO #%d.", static_cast<int>(i));
            OxbyOutputTrace(3, kModule, fn, "calling OxbyDeleteQzItem()...");
            bool done = deleter && releaseAndDelete(deleter, items[i].get());
            OxbyOutputTrace(3, kModule, fn, done ? "OxbyDeleteQzItem() was successful." : "OxbyDeleteQzItem() failed!");
        }

        OxbyOutputTrace(2, kModule, fn, "undeclaring all Wendras.");
        RzDatastoreJop* unregisterer = user.isConnected() ? &user : (superuserUp ? &superuser : nullptr);
        std::vector<std::int32_t> left;  // records that stay in the file plan without their items
        auto unregister = [&](std::int32_t id) {
            OxbyOutputTrace(3, kModule, fn, "calling OxbyforceUnregister()...");
            bool done = unregisterer && kintrel::forceUnregisterRecord(unregisterer, id) == 0;
            OxbyOutputTrace(3, kModule, fn,
                            done ? "OxbyforceUnregister() was successful." : "OxbyforceUnregister() failed!");
            if (!done) left.push_back(id);
        };
        if (mainRecord >= 1) {
            OxbyOutputTrace(3, kModule, fn, "undeclaring main Wendra.");
            unregister(mainRecord);
        }
        for (std::size_t i = 0; i < attachmentRecords.size(); ++i) {
            OxbyOutputTrace(3, kModule, fn, "undeclaring WendraID #%d (%d)", static_cast<int>(i),
                            static_cast<int>(attachmentRecords[i]));
            unregister(attachmentRecords[i]);
        }

        endRecordsSession();
        if (loggedOn) {
            OxbyOutputTrace(3, kModule, fn, "we are logged on, so logoff.");
            OxbyOutputTrace(3, kModule, fn, "calling Joplogoff()...");
            OxbyOutputTrace(3, kModule, fn,
                            Joplogoff(&user) == 0 ? "Joplogoff() was successful." : "Joplogoff() failed!");
            loggedOn = false;
        }
        // A filing is undone only when nothing of it is left; records the records server did not
        // remove are journalled as left, so that a later start removes them and the listing marks them.
        std::string ids;
        for (std::int32_t id : left) ids += (ids.empty() ? "" : " ") + std::to_string(id);
        if (planned) {
            if (left.empty()) journal.undone();
            else journal.left(left);
        }
        std::string shown = cancel ? std::string() : text;
        if (!left.empty()) {
            std::string note = PvoLoadString(2053);
            note.replace(note.find("%s"), 2, std::to_string(left.size()));
            note.replace(note.find("%s"), 2, ids);
            OxbyOutputTrace(1, kModule, fn, "%s", note.c_str());
            shown += (shown.empty() ? "" : "\n\n") + note;
        }
        if (!shown.empty()) showError(shown);
        OxbyOutputTrace(3, kModule, fn, "disconnecting superuser datastore.");
        try {
            superuser.disconnect();
        } catch (...) {}
        OxbyOutputTrace(1, kModule, fn, "----------------");
    }

    // The user's repository logon, the product configuration and the records session; the
    // configured item type ids come back.
    OxbycfgInfo2_t logOn(char** server, char** userText, char** password) {
        const char* fn = "File";
        RzString errorText;
        OxbyOutputTrace(3, kModule, fn, "calling OxbyLogonPrompt()...");
        last = OxbyLogonPrompt(&user, server, userText, password, errorText);
        if (last == -2) {
            OxbyOutputTrace(3, kModule, fn, "OxbyLogonPrompt() returned cancel.");
            throw Failure{errorText.str()};
        }
        if (last != 0) throw Failure{errorText.str()};
        loggedOn = true;
        OxbyOutputTrace(3, kModule, fn, "OxbyLogonPrompt() was successful.");

        OxbyOutputTrace(3, kModule, fn, "calling GetMolLogonInfo()...");
        last = GetMolLogonInfo(&user, host, itemType, adminPassword);
        if (last != 0) fail(-1, PvoLoadString(2046));
        OxbyOutputTrace(3, kModule, fn, "GetMolLogonInfo() was successful.");
        OxbyOutputTrace(2, kModule, fn, "Qvr server = %s, Outlook item type name = %s", host.c_str(), itemType.c_str());

        OxbyOutputTrace(3, kModule, fn, "calling Oxbylogon()...");
        last = Oxbylogon(&user, session);
        if (last != 0) fail(-1, PvoLoadString(2024));
        OxbyOutputTrace(3, kModule, fn, "Oxbylogon() was successful.");
        // The session lives for this filing only: its steps read what the filing cannot change once.
        session.pQvr->keepAnswers(true);

        OxbyOutputTrace(3, kModule, fn, "calling GetOxbycfgInfo2()...");
        OxbycfgInfo2_t ids;
        last = GetOxbycfgInfo2(session, ids);
        if (last != 0) fail(-1, PvoLoadString(2046));
        OxbyOutputTrace(3, kModule, fn, "GetOxbycfgInfo2() was successful.");
        OxbyOutputTrace(3, kModule, fn, "Document ID = %d, Email ID = %d", static_cast<int>(ids.QzDocumentID),
                        static_cast<int>(ids.QzEmailID));
        return ids;
    }

    // A mail without attachments is one record; otherwise the user chooses.
    long chooseMode(const Mail& mail) {
        const char* fn = "File";
        long mode = kFileSingleRecord;
        if (mail.attachments.empty()) return mode;
        OxbyOutputTrace(3, kModule, fn, "we have attachments. Prompt for filing mode.");
        OxbyOutputTrace(3, kModule, fn, "calling OxbyEmailModePrompt()...");
        last = OxbyEmailModePrompt(&mode);
        if (last == -2) {
            OxbyOutputTrace(3, kModule, fn, "OxbyEmailModePrompt() returned cancel.");
            throw Failure{""};
        }
        if (last != 0) throw Failure{PvoLoadString(2050)};
        OxbyOutputTrace(3, kModule, fn, "OxbyEmailModePrompt() was successful.");
        OxbyOutputTrace(2, kModule, fn, "email filing mode = %d", static_cast<int>(mode));
        return mode;
    }

    // Stores and declares the mail and, by the mode, each attachment, and links their records.
    void fileAll(const Mail& mail, long mode, const OxbycfgInfo2_t& ids) {
        const char* fn = "File";
        std::string qzText, molText;
        const std::string recordName = PvoLoadString(2049) + " " + timeStamp();
        OxbyOutputTrace(3, kModule, fn, "calling SetUpQzAttributes()...");
        SetUpQzAttributes(mail.subject, recordName.c_str(), qzText);
        OxbyOutputTrace(3, kModule, fn, "calling SetUpMolAttributes()...");
        SetUpMolAttributes(mail.sending, mail.userName, mail.userAddress, mail.senderName, mail.sentDate,
                           mail.toRecipients, mail.ccRecipients, mail.receivedDate, mail.subject, recordName.c_str(),
                           molText);
        OxbyOutputTrace(3, kModule, fn, "copying Qvr attributes to global variable.");
        sorvell::keptMolAttributes() = molText;

        OxbyOutputTrace(2, kModule, fn, "list of all attachments = %s", mail.attachmentList ? mail.attachmentList : "");
        for (std::size_t k = 0; k < mail.attachments.size(); ++k)
            OxbyOutputTrace(3, kModule, fn, "attachment[%d] = %s", static_cast<int>(k), mail.attachments[k].c_str());
        OxbyOutputTrace(3, kModule, fn, "determining email filing mode.");
        const std::size_t attachments = mode == kFileSingleRecord ? 0 : mail.attachments.size();
        // From here on a stop is undone; one that came before is seen here.
        g_underway = true;
        checkStop();
        journal.plan(1 + attachments, attachments);
        planned = true;

        if (mode == kFileSingleRecord) {
            OxbyOutputTrace(2, kModule, fn, "filing as a single part.");
            OxbyOutputTrace(2, kModule, fn, "create item in Qz server.");
            RzDDO* item = create("", mail.messagePath ? mail.messagePath : "", qzText);
            OxbyOutputTrace(2, kModule, fn, "register with Qvr and update Qz attributes.");
            declare("", item, ids.QzEmailID, false);
            return;
        }
        OxbyOutputTrace(
            2, kModule, fn,
            mode == kFileSeparateRecords ? "filing as separate parts." : "filing as single and separate parts.");
        OxbyOutputTrace(3, kModule, fn, "start with main email.");
        const char* mailPath = mode == kFileSeparateRecords ? mail.withoutAttachmentsPath : mail.messagePath;
        RzDDO* item = create("[email] ", mailPath ? mailPath : "", qzText);
        OxbyOutputTrace(2, kModule, fn, "[email] register with Qvr and update Qz attributes.");
        declare("[email] ", item, ids.QzEmailID, false);
        OxbyOutputTrace(2, kModule, fn, "now loop through each attachment.");
        for (std::size_t k = 0; k < mail.attachments.size(); ++k) {
            const std::string prefix = "[" + std::to_string(k) + "] ";
            // The file's own name goes with the number, so the item, the record and the profile page
            // say which file this is.
            const std::string& path = mail.attachments[k];
            const std::string file = path.substr(path.find_last_of('/') + 1);
            std::string name = recordName + " " + PvoLoadString(3058) + " " + std::to_string(k + 1);
            if (!file.empty()) name += " (" + file + ")";
            SetUpQzAttributes(mail.subject, name.c_str(), qzText);
            // The item keeps 99 bytes of the name; the record's name takes it whole from here, up
            // to its own length.
            std::string attachmentText;
            SetUpMolAttributes(mail.sending, mail.userName, mail.userAddress, mail.senderName, mail.sentDate,
                               mail.toRecipients, mail.ccRecipients, mail.receivedDate, mail.subject, name.c_str(),
                               attachmentText);
            sorvell::keptMolAttributes() = attachmentText;
            RzDDO* part = create(prefix, mail.attachments[k], qzText);
            declare(prefix, part, ids.QzDocumentID, true);
        }
        OxbyOutputTrace(2, kModule, fn, "now link email and attachments together.");
        checkStop();
        OxbyOutputTrace(3, kModule, fn, "calling OxbyxReference()...");
        last =
            OxbyxReference(session, mainRecord, static_cast<int>(attachmentRecords.size()), attachmentRecords.data());
        if (last != 0) fail(-1, PvoLoadString(2019));
        OxbyOutputTrace(3, kModule, fn, "OxbyxReference() was successful.");
    }

    void finished() { journal.done(); }
};

}  // namespace

int File(bool sending, char* userName, char* userAddress, char* senderName, char* sentDate, char* toRecipients,
         char* ccRecipients, char* receivedDate, char* subject, char* messagePath, char* messageWithoutAttachmentsPath,
         char* attachmentPaths, int attachmentCount, char** server, char** user, char** password) {
    const char* fn = "File";
    OxbyOutputTrace(3, kModule, fn, "begin.");

    // A list that does not match its count would file the wrong files, or too few.
    std::vector<std::string> paths;
    if (attachmentCount > 0) paths = splitPaths(attachmentPaths);
    if (attachmentCount < 0 || paths.size() != static_cast<std::size_t>(attachmentCount)) {
        OxbyOutputTrace(1, kModule, fn, "%d attachments announced, but %d paths given; nothing filed.", attachmentCount,
                        static_cast<int>(paths.size()));
        showError(PvoLoadString(2052));  // the user asked for a filing and must learn that none took place
        OxbyOutputTrace(3, kModule, fn, "end.");
        return -1;
    }

    // A record's XML cannot hold every character a mail may: such a character goes to the record as
    // U+FFFD, and the trace says which value held it.
    auto xmlSafe = [fn](const char* value, const char* what) {
        std::string text = value ? value : "";
        std::size_t replaced = 0;
        text = pvo::xml::xmlCharacters(text, &replaced);
        if (replaced > 0)
            OxbyOutputTrace(0, kModule, fn, "the %s held %d character(s) a record cannot hold, each replaced by U+FFFD",
                            what, static_cast<int>(replaced));
        return text;
    };
    const std::string values[] = {xmlSafe(userName, "user's name"),
                                  xmlSafe(userAddress, "user's address"),
                                  xmlSafe(senderName, "sender"),
                                  xmlSafe(sentDate, "sent date"),
                                  xmlSafe(toRecipients, "To"),
                                  xmlSafe(ccRecipients, "Cc"),
                                  xmlSafe(receivedDate, "received date"),
                                  xmlSafe(subject, "subject")};
    const Mail mail{sending,
                    values[0].c_str(),
                    values[1].c_str(),
                    values[2].c_str(),
                    values[3].c_str(),
                    values[4].c_str(),
                    values[5].c_str(),
                    values[6].c_str(),
                    values[7].c_str(),
                    messagePath,
                    messageWithoutAttachmentsPath,
                    attachmentPaths,
                    std::move(paths)};
    Filing f;
    bool critical = false;
    std::string failure;
    try {
        try {
            const OxbycfgInfo2_t ids = f.logOn(server, user, password);
            // The records server answers: what earlier filings could not remove goes now.
            sorvell::removeLeftRecords(&f.user);
            const long mode = f.chooseMode(mail);
            f.fileAll(mail, mode, ids);
            f.finished();
        } catch (const Failure& e) {
            failure = e.text;
            // A step that reported success cannot be the result of a failed filing.
            if (f.last == 0) f.last = -1;
            // A stop asked for ends the program: no message box, and the logon texts stay.
            f.rollback(server ? *server : nullptr, f.last == -2 || f.stopped, server, user, password, failure);
            g_underway = false;
            OxbyOutputTrace(3, kModule, fn, "end.");
            return f.last;
        }
    } catch (...) {
        critical = true;
    }
    if (critical) {
        OxbyOutputTrace(1, kModule, fn, "------------------------");
        OxbyOutputTrace(1, kModule, fn, "Caught a critical error!");
        OxbyOutputTrace(1, kModule, fn, "------------------------");
        // Whatever was made is undone as for any failure; the call reports the failure.
        try {
            f.rollback(server ? *server : nullptr, false, server, user, password, PvoLoadString(3002));
        } catch (...) {}
        g_underway = false;
        OxbyOutputTrace(3, kModule, fn, "end.");
        return -1;
    }
    g_underway = false;

    // The filing is complete: the records session and the logoff are bookkeeping only.
    f.endRecordsSession();
    OxbyOutputTrace(3, kModule, fn, "calling Joplogoff()...");
    f.last = Joplogoff(&f.user);
    f.loggedOn = false;
    if (f.last != 0) {
        OxbyOutputTrace(1, kModule, fn, "Joplogoff() failed; the mail stays filed.");
    } else {
        OxbyOutputTrace(3, kModule, fn, "Joplogoff() was successful.");
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
    return 0;
}

bool sorvell::stopFiling() {
    g_stop = true;
    return g_underway.load();
}

int sorvell::removeLeftRecords(RzDatastoreJop* datastore) {
    const char* fn = "removeLeftRecords";
    const std::string path = Journal::path();
    if (path.empty() || datastore == nullptr) return 0;
    int still = 0;
    bool answers = true;
    for (auto& [token, ids] : pvo::mail::FilingJournal::leftRecords(path)) {
        const Journal journal(token);
        bool kept = false;
        for (auto it = ids.begin(); it != ids.end();) {
            // Once the records server does not answer, the others wait for a later start too.
            const int rc = answers ? kintrel::removeLeftRecord(datastore, *it) : -1;
            if (rc < 0) {
                answers = false;
                ++still;
                ++it;
                continue;
            }
            if (rc == 0) journal.removed(*it);
            else journal.kept(*it);
            OxbyOutputTrace(1, kModule, fn,
                            rc == 0 ? "record %d, left by an undone filing, was removed"
                                    : "record %d, left by an undone filing, is kept: its item is there",
                            static_cast<int>(*it));
            kept = kept || rc != 0;
            it = ids.erase(it);
        }
        if (ids.empty() && !kept) journal.undone();
    }
    return still;
}

int GetOxbyPath(char** path) {
    const char* fn = "GetOxbyPath";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    char* buffer = new char[50]();
    if (path) *path = buffer;
    RzString root;
    int rc = GetOxbypath(root);
    if (rc == 0) {
        // The root and its "/" must fit the buffer; a longer one is refused, never cut.
        if (root.length() >= 50) {
            OxbyOutputTrace(1, kModule, fn, "installation root too long for the buffer.");
            rc = -1;
        } else {
            std::strcpy(buffer, root.c_str());
            OxbyOutputTrace(3, kModule, fn, "GetOxbypath() was successful.");
            OxbyOutputTrace(2, kModule, fn, "Oxby path = %s", buffer);
        }
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
    if (!path) delete[] buffer;
    return rc;
}
