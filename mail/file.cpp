// Filing of one e-mail for the mail add-in, with the undoing of every step
// on failure or cancel.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/journal.h"
#include "mail/prenvel.h"
#include "mail/sorvell.h"
#include "platform/soap/http.h"
#include "platform/ui/ui.h"
#include "platform/xml/dom.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "repository/oxbycfg.h"
#include "repository/oxbydeclare.h"
#include "repository/oxbyrecords.h"
#include "records/qvrerror.h"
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
// A stop asked for again: the undo then waits on no call the records server has not answered.
std::atomic<bool> g_stopAgain{false};
// When the stop was asked for (steady clock, nanoseconds).
std::atomic<std::int64_t> g_stopAt{0};
// A call the stop is waiting on that the records server still answers soon after ends normally,
// so that the undo can remove what was made; one it does not answer by then is cut.
constexpr std::chrono::milliseconds kStopGrace{500};
// Taken by a stop and by the filing's end, so that a stop is either seen by the filing (and
// undone) or comes after its journal says done (and the mail stays filed).
std::mutex g_stopLock;
std::atomic<bool> g_filed{false};  // the last File call's journal says done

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
    // False when the line could not be written: a filing then goes no further.
    bool plan(std::size_t records, std::size_t crossReferences) const {
        return check(journal_.plan(records, crossReferences));
    }
    void record(std::int32_t id) const { check(journal_.record(id)); }
    void done() const { check(journal_.done()); }
    void undone() const { check(journal_.undone()); }
    void left(const std::vector<std::int32_t>& ids) const { check(journal_.left(ids)); }
    void removed(std::int32_t id) const { check(journal_.removed(id)); }
    void kept(std::int32_t id) const { check(journal_.kept(id)); }
    bool registering(const std::string& item) const { return check(journal_.registering(item)); }
    void leftItem(const std::string& item) const { check(journal_.leftItem(item)); }
    void leftRegistration(const std::string& item) const { check(journal_.leftRegistration(item)); }
    void removedItem(const std::string& item) const { check(journal_.removedItem(item)); }
    void removedRegistration(const std::string& item) const { check(journal_.removedRegistration(item)); }

private:
    static std::string root() {
        RzString root;
        return GetOxbypath(root) == 0 ? root.str() : std::string();
    }
    bool check(bool written) const {
        if (!written)
            OxbyOutputTrace(1, kModule, "File", "cannot write the journal of filings %s", journal_.path().c_str());
        return written;
    }

    pvo::mail::FilingJournal journal_;
};

// What the user is told of a journal of filings that cannot be kept.
std::string journalRefusal(const std::string& path, std::string why) {
    if (why.empty()) why = "a line cannot be added";
    std::string text = PvoLoadString(2058);
    text.replace(text.find("%s"), 2, path);
    text.replace(text.find("%s"), 2, why);
    return text;
}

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
    // The last call is under way: a stop is taken when its answer comes, so it is never cut.
    std::atomic<bool> lastCall{false};
    // The records server's unanswered calls when the step under way began: more at the undo means
    // it stopped answering, and the undo does not wait on it again.
    long unansweredAtStep = unansweredCalls();
    std::vector<std::int32_t> registeredBefore;  // records this process registered before the filing
    std::string unsettledItem;                   // an item whose registration went unanswered: its record may exist

    void fail(int result, const std::string& text) {
        last = result;
        throw Failure{text};
    }

    // A stop asked for is a failure of the step that would come next: what was made is undone.
    void checkStop() {
        unansweredAtStep = unansweredCalls();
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
        const std::string pid = item->pidString().str();
        const long unanswered = kintrel::unansweredRegistrations();
        if (!journal.registering(pid)) fail(-1, journalRefusal(journal.path(), ""));
        last = Oxbydeclare(&user, session, 1, item, definition, CopyMolAttributes, id);
        if (id > 0) {
            if (attachment) attachmentRecords.push_back(id);
            else mainRecord = id;
            journal.record(id);
        } else if (kintrel::unansweredRegistrations() != unanswered) {
            unsettledItem = pid;  // its registration was sent and never answered: it may be registered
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
        if (session.pQvr == nullptr) return;
        // A server that stopped answering is not waited on for the logout.
        if (unansweredCalls() == unansweredAtStep) {
            Oxbylogoff(session);
        } else {
            delete session.pQvr;
            session.pQvr = nullptr;
        }
    }

    bool connectAdmin(RzDatastoreJop& admin, const char* server) const {
        const char* fn = "File";
        OxbyOutputTrace(3, kModule, fn, "connecting superuser datastore.");
        try {
            admin.connect(RzString(server), RzString("pvoadmin"), RzString(adminPassword), RzString(""));
            return true;
        } catch (const RzException& e) {
            OutputDebugRzException(&e, kModule, fn);
        } catch (const std::exception& e) {
            OxbyOutputTrace(1, kModule, fn, "superuser datastore: %s", e.what());
        }
        return false;
    }

    // What earlier filings left goes as the administrators: a declared item carries the ACL its
    // record made, which gives the filing user no right to delete it.
    void retryLeft(const char* server) {
        const char* fn = "File";
        RzDatastoreJop admin;
        const bool adminUp = connectAdmin(admin, server);
        const int still = sorvell::removeLeftRecords(adminUp ? &admin : &user);
        // At every level: the trace log says how many stay.
        if (still > 0)
            OxbyOutputTrace(0, kModule, fn,
                            "%d item(s), record(s) or registration(s) left by earlier filings could not be removed%s; "
                            "the journal keeps them for the next start",
                            still, adminUp ? "" : " (no superuser logon)");
        if (adminUp) {
            try {
                admin.disconnect();
            } catch (...) {}
        }
    }

    void rollback(const char* server, bool cancel, char** serverText, char** userText, char** passwordText,
                  const std::string& text) {
        const char* fn = "File";
        // A second stop cuts the call the undo waits on; what it could not remove is journalled as left.
        const pvo::soap::ExchangeBound stoppable(pvo::soap::ExchangeBound::Clock::now() + std::chrono::hours(24 * 365),
                                                 [] { return !g_stopAgain.load(); });
        OxbyOutputTrace(1, kModule, fn, "----------------");
        const bool superuserUp = connectAdmin(superuser, server);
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

        const std::vector<std::string> leftItems = deleteItems(superuserUp ? &superuser : nullptr);
        const std::vector<std::int32_t> left = unregisterRecords(superuserUp ? &superuser : nullptr);
        endRecordsSession();
        if (loggedOn) {
            OxbyOutputTrace(3, kModule, fn, "we are logged on, so logoff.");
            OxbyOutputTrace(3, kModule, fn, "calling Joplogoff()...");
            OxbyOutputTrace(3, kModule, fn,
                            Joplogoff(&user) == 0 ? "Joplogoff() was successful." : "Joplogoff() failed!");
            loggedOn = false;
        }
        // A filing is undone only when nothing of it is left; what the undo could not remove is
        // journalled as left, so that a later start removes it and the listing marks it.
        if (planned) {
            if (!left.empty()) journal.left(left);
            for (const std::string& item : leftItems) journal.leftItem(item);
            if (!unsettledItem.empty()) journal.leftRegistration(unsettledItem);
            if (left.empty() && leftItems.empty() && unsettledItem.empty()) journal.undone();
        }
        std::string shown = cancel ? std::string() : text;
        for (const std::string& note : leftNotes(left, leftItems)) {
            OxbyOutputTrace(1, kModule, fn, "%s", note.c_str());
            shown += (shown.empty() ? "" : "\n\n") + note;
        }
        // A stop ends the program: what stays is traced and journalled, and no box waits for anybody.
        if (!shown.empty() && !stopped) showError(shown);
        OxbyOutputTrace(3, kModule, fn, "disconnecting superuser datastore.");
        try {
            superuser.disconnect();
        } catch (...) {}
        OxbyOutputTrace(1, kModule, fn, "----------------");
    }

    // Deletes the created items; without the administrator the user's own connection deletes
    // what it can. The ids of those that stay come back.
    std::vector<std::string> deleteItems(RzDatastoreJop* admin) {
        const char* fn = "File";
        RzDatastoreJop* deleter = admin ? admin : (user.isConnected() ? &user : nullptr);
        std::vector<std::string> leftItems;
        OxbyOutputTrace(2, kModule, fn, "deleting created DDOs.");
        for (std::size_t i = 0; i < items.size(); ++i) {
            OxbyOutputTrace(3, kModule, fn, "deleting DDO #%d.", static_cast<int>(i));
            OxbyOutputTrace(3, kModule, fn, "calling OxbyDeleteQzItem()...");
            bool done = deleter && releaseAndDelete(deleter, items[i].get());
            OxbyOutputTrace(3, kModule, fn, done ? "OxbyDeleteQzItem() was successful." : "OxbyDeleteQzItem() failed!");
            if (!done) leftItems.push_back(items[i]->pidString().str());
        }
        return leftItems;
    }

    // Unregisters the declared records, and gives back those that stay in the records server:
    // the ones it did not remove, the ones the declaration's own undo left, and, once the server
    // has left a call unanswered, all the rest (the undo does not wait on it once more for each).
    std::vector<std::int32_t> unregisterRecords(RzDatastoreJop* admin) {
        const char* fn = "File";
        OxbyOutputTrace(2, kModule, fn, "undeclaring all Wendras.");
        RzDatastoreJop* unregisterer = user.isConnected() ? &user : admin;
        bool answering = unansweredCalls() == unansweredAtStep;
        std::vector<std::int32_t> left;
        auto unregister = [&](std::int32_t id) {
            if (!answering) {
                OxbyOutputTrace(1, kModule, fn, "the records server does not answer: record %d is left",
                                static_cast<int>(id));
                left.push_back(id);
                return;
            }
            OxbyOutputTrace(3, kModule, fn, "calling OxbyforceUnregister()...");
            const long before = unansweredCalls();
            bool done = unregisterer && kintrel::forceUnregisterRecord(unregisterer, id) == 0;
            answering = unansweredCalls() == before;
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
        const std::set<std::int32_t> known(registeredBefore.begin(), registeredBefore.end());
        for (std::int32_t id : kintrel::registeredRecords(&user))
            if (!known.count(id) && std::find(left.begin(), left.end(), id) == left.end()) {
                OxbyOutputTrace(1, kModule, fn, "record %d, which its declaration could not take back, is left",
                                static_cast<int>(id));
                left.push_back(id);
            }
        return left;
    }

    // What the user is told of what the undo left.
    std::vector<std::string> leftNotes(const std::vector<std::int32_t>& left,
                                       const std::vector<std::string>& leftItems) const {
        std::vector<std::string> notes;
        auto listed = [](const auto& all) {
            std::ostringstream out;
            for (const auto& one : all) out << (out.tellp() > 0 ? " " : "") << one;
            return out.str();
        };
        auto filled = [](int id, std::size_t count, const std::string& list) {
            std::string note = PvoLoadString(id);
            note.replace(note.find("%s"), 2, std::to_string(count));
            note.replace(note.find("%s"), 2, list);
            return note;
        };
        if (!leftItems.empty()) notes.push_back(filled(2056, leftItems.size(), listed(leftItems)));
        if (!left.empty()) notes.push_back(filled(2053, left.size(), listed(left)));
        if (!unsettledItem.empty()) {
            std::string note = PvoLoadString(2057);
            note.replace(note.find("%s"), 2, unsettledItem);
            notes.push_back(note);
        }
        return notes;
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
        registeredBefore = kintrel::registeredRecords(&user);
        // From here on a stop is undone; one that came before is seen here.
        g_underway = true;
        checkStop();
        if (!journal.plan(1 + attachments, attachments))
            fail(-1, journalRefusal(Journal::path(), pvo::mail::FilingJournal::unusable(Journal::path())));
        planned = true;

        if (mode == kFileSingleRecord) {
            OxbyOutputTrace(2, kModule, fn, "filing as a single part.");
            OxbyOutputTrace(2, kModule, fn, "create item in Qz server.");
            RzDDO* item = create("", mail.messagePath ? mail.messagePath : "", qzText);
            OxbyOutputTrace(2, kModule, fn, "register with Qvr and update Qz attributes.");
            lastCall = true;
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
        lastCall = true;
        OxbyOutputTrace(3, kModule, fn, "calling OxbyxReference()...");
        last =
            OxbyxReference(session, mainRecord, static_cast<int>(attachmentRecords.size()), attachmentRecords.data());
        if (last != 0) fail(-1, PvoLoadString(2019));
        OxbyOutputTrace(3, kModule, fn, "OxbyxReference() was successful.");
    }

    // The last call's answer may have come after a stop was asked for: the stop is then undone as
    // a failure of that step. Otherwise the journal says done before a stop can be taken.
    void finished() {
        std::lock_guard<std::mutex> hold(g_stopLock);
        checkStop();
        journal.done();
        g_filed = true;
        g_underway = false;
    }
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
    g_filed = false;
    // A journal that cannot be kept (a FIFO, a folder or a link planted in its place) refuses the
    // filing before anything is asked or made: a failure midway could not be undone later.
    if (const std::string journal = Journal::path(); !journal.empty()) {
        if (const std::string why = pvo::mail::FilingJournal::unusable(journal); !why.empty()) {
            OxbyOutputTrace(0, kModule, fn, "the journal of filings %s cannot be kept: %s; nothing filed.",
                            journal.c_str(), why.c_str());
            showError(journalRefusal(journal, why));
            OxbyOutputTrace(3, kModule, fn, "end.");
            return -1;
        }
    }
    Filing f;
    bool critical = false;
    std::string failure;
    try {
        try {
            // A stop cuts the call it waits on, unless the records server answers it soon or it is
            // the last call (taken when its answer comes); the undo's calls come after this bound.
            const pvo::soap::ExchangeBound stoppable(
                pvo::soap::ExchangeBound::Clock::now() + std::chrono::hours(24 * 365), [&f] {
                    if (!g_stop.load() || f.lastCall.load()) return true;
                    const auto since =
                        std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(g_stopAt.load());
                    return since < kStopGrace;
                });
            const OxbycfgInfo2_t ids = f.logOn(server, user, password);
            // The records server answers: what earlier filings could not remove goes now.
            f.retryLeft(server ? *server : nullptr);
            const long mode = f.chooseMode(mail);
            f.fileAll(mail, mode, ids);
            f.finished();
        } catch (const Failure& e) {
            failure = e.text;
            // A step that reported success cannot be the result of a failed filing.
            if (f.last == 0) f.last = -1;
            // A step that failed after a stop (its call cut, or answered with an error) is the stop's.
            if (g_stop.load()) f.stopped = true;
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

bool sorvell::filed() { return g_filed.load(); }

bool sorvell::stopFiling() {
    std::lock_guard<std::mutex> hold(g_stopLock);
    if (g_stop.load()) g_stopAgain = true;
    else
        g_stopAt =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
    g_stop = true;
    return g_underway.load();
}

namespace {

// 0 the item is gone (now or before), 1 it stays.
int removeLeftItem(RzDatastoreJop* datastore, const std::string& pid) {
    const char* fn = "removeLeftRecords";
    std::unique_ptr<RzDDO> item;
    try {
        item.reset(datastore->createDDO(RzString(pid)));
        item->retrieve();
    } catch (const RzException& e) {
        if (e.errorId() == rzerr::kObjectNotFound || e.errorId() == rzerr::kBadPid) return 0;
        OutputDebugRzException(&e, kModule, fn);
        return 1;
    }
    return releaseAndDelete(datastore, item.get()) ? 0 : 1;
}

}  // namespace

int sorvell::removeLeftRecords(RzDatastoreJop* datastore, const RecordsOfItem& recordsOf) {
    const char* fn = "removeLeftRecords";
    const std::string path = Journal::path();
    if (path.empty() || datastore == nullptr) return 0;
    int still = 0;
    bool answers = true;
    const pvo::mail::FilingJournal::RetryLock turn(path);
    for (auto& [token, left] : pvo::mail::FilingJournal::leftRecords(path)) {
        const Journal journal(token);
        // The items first: a record is removed only once its item is gone.
        for (auto it = left.items.begin(); it != left.items.end();) {
            if (removeLeftItem(datastore, *it) != 0) {
                ++still;
                ++it;
                continue;
            }
            journal.removedItem(*it);
            OxbyOutputTrace(1, kModule, fn, "item %s, left by an undone filing, was deleted", it->c_str());
            it = left.items.erase(it);
        }
        // A record is judged by its item: while one of the filing's items could not be deleted yet,
        // its records wait too, or they would be kept for good.
        if (!left.items.empty()) {
            still += static_cast<int>(left.records.size() + left.registrations.size());
            continue;
        }
        // A registration whose answer never came: the records that reference its item are left ones.
        for (auto it = left.registrations.begin(); recordsOf && it != left.registrations.end();) {
            const std::optional<std::vector<std::int32_t>> found = recordsOf(*it);
            if (!found) {
                ++it;
                continue;
            }
            if (!found->empty()) journal.left(*found);
            left.records.insert(found->begin(), found->end());
            journal.removedRegistration(*it);
            it = left.registrations.erase(it);
        }
        for (auto it = left.records.begin(); it != left.records.end();) {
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
            left.kept = left.kept || rc != 0;
            it = left.records.erase(it);
        }
        still += static_cast<int>(left.registrations.size());
        if (left.empty() && !left.kept) journal.undone();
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
