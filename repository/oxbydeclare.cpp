#include "repository/oxbydeclare.h"

#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/comerror.h"
#include "records/pvoxml.h"
#include "records/qvrerror.h"
#include "records/qvrinterfaces.h"
#include "records/qvrrights.h"
#include "recordsui/quessel.h"
#include "repository/jopsession.h"
#include "repository/kintrelint.h"
#include "repository/oxbyrecords.h"
#include "repository/oxbystate.h"
#include "security/rzpvosecurity.h"
#include "trace/oxbytrace.h"

using namespace kintrel;

namespace {

constexpr const char* kFn = "Oxbydeclare";

// What the wizard's callback needs of the running declaration; set only while the wizard runs.
struct DeclareContext {
    int count = 0;
    const OxbycfgInfo_t* config = nullptr;
    OxbyProfileCallback callback = nullptr;
    RzDDO* copies = nullptr;
    std::optional<std::string>* proposedName = nullptr;  // the record name the wizard was given last
};
DeclareContext g_context;

class ContextScope {
public:
    explicit ContextScope(const DeclareContext& c) { g_context = c; }
    ~ContextScope() { g_context = DeclareContext{}; }
};

// The fields of a profile document: the children of its last top-level node.
pvo::xml::NodeList profileFields(const pvo::xml::Document& doc) { return doc.lastChild().childNodes(); }

std::string columnOf(const pvo::xml::Node& field) { return field.getAttribute("FlPlnCmpntAttrDefColNm"); }

// The record name (FlPlnCmpntNm) of a profile, or empty.
std::string recordNameOf(const std::string& profile) {
    pvo::xml::Document doc;
    if (!doc.loadXML(profile) || !doc.hasChildNodes()) return {};
    pvo::xml::NodeList fields = profileFields(doc);
    for (std::size_t f = 0; f < fields.length(); ++f) {
        pvo::xml::Node field = fields.item(f);
        if (field.type() == pvo::xml::NodeType::Element && columnOf(field) == "FlPlnCmpntNm") return field.text();
    }
    return {};
}

// Sets an item's name (FlPlnCmpntNm), cut at a character boundary to what its attribute takes;
// false when the item type has no name. The value set is given back.
bool setItemName(RzDDO& item, std::string& name) {
    const std::int16_t id = item.dataId(RzString("ATTR"), RzString("FlPlnCmpntNm"));
    if (id == 0) return false;
    for (;;) {
        try {
            item.setData(id, RzAny(RzString(name)));
            return true;
        } catch (RzException& e) {
            if (e.errorId() != rzerr::kTextTooLong || name.empty()) throw;
            name.pop_back();
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
            if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0) name.pop_back();
        }
    }
}

std::string itemNameOf(RzDDO& item) {
    const std::int16_t id = item.dataId(RzString("ATTR"), RzString("FlPlnCmpntNm"));
    if (id == 0) return {};
    RzAny value = item.getData(id);
    return value.isNull() ? std::string() : value.asString().str();
}

// The records server's refusal of a name that is taken under the parent.
constexpr int kNameTaken = 1303;
// How often a declaration takes the next free name after such a refusal.
constexpr int kNameTries = 16;

// The profile with its record name moved to the first "name (n)" that is neither among the
// parent's names nor tried already; false when the profile holds no name to move.
bool moveToFreeName(std::string& profile, const std::set<std::string>& taken, std::set<std::string>& tried) {
    pvo::xml::Document doc;
    if (!doc.loadXML(profile) || !doc.hasChildNodes()) return false;
    pvo::xml::NodeList fields = profileFields(doc);
    for (std::size_t f = 0; f < fields.length(); ++f) {
        pvo::xml::Node field = fields.item(f);
        if (field.type() != pvo::xml::NodeType::Element || columnOf(field) != "FlPlnCmpntNm") continue;
        std::string base = field.text();
        tried.insert(base);
        // A counter already given is replaced, not added to.
        const std::size_t open = base.rfind(" (");
        if (open != std::string::npos && base.back() == ')' && base.size() > open + 3 &&
            base.find_first_not_of("0123456789", open + 2) == base.size() - 1)
            base.resize(open);
        for (int n = 2; n < 10000; ++n) {
            const std::string candidate = base + " (" + std::to_string(n) + ")";
            if (taken.count(candidate) || tried.count(candidate)) continue;
            field.setText(candidate);
            profile = doc.xml();
            return true;
        }
        return false;
    }
    return false;
}

// Copies one copy's attributes into the first field of the same name.
void copyAttributes(RzDDO& copy, const pvo::xml::NodeList& fields) {
    for (std::int16_t i = 1; i <= copy.dataCount(); ++i) {
        try {
            bool attribute = true;
            for (std::int16_t j = 1; j <= copy.dataPropertyCount(i); ++j)
                if (copy.dataPropertyName(i, j) == "type" && copy.getDataProperty(i, j).asLong() != 1)
                    attribute = false;
            if (!attribute) continue;
            std::string name = copy.dataName(i).str();
            RzAny value = copy.getData(i);
            std::string valueText = value.isNull() ? "" : value.asString().str();
            for (std::size_t f = 0; f < fields.length(); ++f) {
                pvo::xml::Node field = fields.item(f);
                if (columnOf(field) == name) {
                    field.setText(valueText);
                    break;
                }
            }
        } catch (RzException& e) {
            OutputDebugRzException(&e, nullptr, nullptr);
        } catch (const pvo::com::ComError& e) {
            // A value the XML layer refuses costs that field only, never the others.
            OxbyOutputTrace(1, kModule, kFn, "attribute %d not copied: %s", static_cast<int>(i), e.what());
        }
    }
}

std::string recordReference(const OxbycfgInfo_t& config, int count, RzDDO* copies) {
    std::string prefix = config.LibSer.str() + "::@%@::";
    if (count == 1) return prefix + copies[0].pidString().str();
    std::string type = copies[0].objectType().str();
    for (int i = 1; i < count; ++i)
        if (copies[i].objectType().str() != type) {
            type = "***";
            break;
        }
    return prefix + "::@%@::" + type;
}

// Days since 30 December 1899, local time, the fraction being the time of day.
double oleDateNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Days from the civil date (proleptic Gregorian), then the offset of 1899-12-30.
    int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468;  // since 1970-01-01
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return static_cast<double>(days + 25569) + seconds / 86400.0;
}

}  // namespace

std::int32_t CopyDDOAttributes(const char* /*host*/, Qvrinterfaces* /*session*/, std::string& profileXml) {
    try {
        pvo::xml::Document doc;
        if (!loadXMLstring(doc, profileXml) || !doc.hasChildNodes()) return 1;
        pvo::xml::NodeList fields = profileFields(doc);
        for (int i = g_context.count - 1; i >= 0; --i) copyAttributes(g_context.copies[i], fields);
        std::string filled = doc.xml();
        if (g_context.callback != nullptr) {
            // The caller's failure drops its own change; the items' values and the reference fields stay.
            std::string copy = filled;
            try {
                if (g_context.callback(copy) == 0) filled = copy;
            } catch (const std::exception& e) {
                OxbyOutputTrace(1, kModule, kFn, "the caller's profile callback failed: %s", e.what());
            } catch (...) {
                OxbyOutputTrace(1, kModule, kFn, "the caller's profile callback failed");
            }
        }
        int rc = FillXtRecFields(&filled, g_context.config, g_context.count, g_context.copies);
        profileXml = filled;
        if (g_context.proposedName != nullptr) *g_context.proposedName = recordNameOf(filled);
        return rc == -1 ? 1 : 0;
    } catch (...) {
        // The XML layer raises on malformed fields; the wizard keeps its text.
        return 1;
    }
}

int FillXtRecFields(std::string* profileXml, const OxbycfgInfo_t* config, int count, RzDDO* copies) {
    if (profileXml == nullptr || config == nullptr || copies == nullptr || count < 1) return -1;
    try {
        std::string reference;
        try {
            reference = recordReference(*config, count, copies);
        } catch (RzException& e) {
            OutputDebugRzException(&e, nullptr, nullptr);
            return -1;
        }
        const std::string host = std::to_string(config->HostID);
        pvo::xml::Document doc;
        if (!loadXMLstring(doc, *profileXml) || !doc.hasChildNodes()) return -1;
        pvo::xml::NodeList fields = profileFields(doc);
        int hits = 0;
        for (std::size_t f = 0; f < fields.length() && hits < 2; ++f) {
            pvo::xml::Node field = fields.item(f);
            std::string column = columnOf(field);
            if (column == "XtRecID") {
                field.setText(reference);
                ++hits;
            } else if (column == "RecHsID") {
                field.setText(host);
                ++hits;
            }
        }
        if (hits < 2) return -1;
        *profileXml = doc.xml();
        return 0;
    } catch (...) {
        return -1;
    }
}

int ProcessLinkRelationships(Qvrinterfaces* session, std::int32_t recordId, const std::string& list,
                             std::int32_t supersedeViewId) {
    pvo::xml::Document doc;
    if (!loadXMLstring(doc, list)) {
        OxbyOutputTrace(1, kModule, kFn, "Unable to load links xml");
        showBox(2019, 0);
        return -1;
    }
    int result = 0;
    std::size_t chosen = 0, superseded = 0;
    if (doc.hasChildNodes()) {
        try {
            pvo::xml::Node listNode = doc.firstChild();
            chosen = listNode.childNodes().length();
            // Keep only the items of the supersede view; an item without a view id is an error.
            std::vector<pvo::xml::Node> drop;
            pvo::xml::NodeList items = listNode.childNodes();
            for (std::size_t i = 0; i < items.length(); ++i) {
                pvo::xml::Node item = items.item(i);
                auto view = item.attribute("FlPlnViewID");
                if (!view) throw std::runtime_error("link without a view");
                if (atol32(*view) != supersedeViewId) drop.push_back(item);
            }
            for (const pvo::xml::Node& item : drop) listNode.removeChild(item);
            superseded = chosen - drop.size();
        } catch (...) {
            OxbyOutputTrace(1, kModule, kFn, "Failed to process links xml");
            showBox(2019, 0);
            return -1;
        }
        if (chosen > 0) {
            try {
                session->addTarget(recordId, list);
            } catch (...) {
                showBox(2019, 0);
                result = -1;
            }
        }
        if (superseded > 0) {
            try {
                session->supercede(doc.xml(), oleDateNow());
            } catch (...) {
                showBox(2020, 0);
                result = -1;
            }
        }
    }
    OxbyOutputTrace(3, kModule, kFn, "Ends");
    return result;
}

namespace {

// Everything one declaration holds. Members go in reverse order: the security object, then the
// copies (checked in first when still out), then the administrator datastore, whose disconnect
// rolls back any transaction still open.
class Declaration {
public:
    Declaration(RzDatastoreJop* caller, Pvosession& session, int count, RzDDO* items)
        : caller_(caller), qvr_(session.pQvr), count_(count), items_(items) {}

    ~Declaration() {
        security_.reset();
        checkInAll();
        copies_.reset();
        admin_.reset();
    }

    int run(int definition, OxbyProfileCallback callback, std::int32_t& recordIdOut);

private:
    int fail(int box) {
        showBox(box, 0);
        return -1;
    }
    // What a failure takes back once the record exists, in the order it was done.
    enum class Undo { Unregister, RemoveRecordIds };
    int takeBack(std::int32_t recordId);
    void rollback(const char* transaction);
    void checkInAll() {
        if (checkedOut_ > 0) JopcheckInAll(admin_.get(), checkedOut_, copies_.get());
        checkedOut_ = 0;
    }
    bool callerCanRead();
    bool makeCopies();
    int checkOutCopies();
    int wizard(int& definition, std::int32_t& parent, std::string& profile, std::string& links,
               OxbyProfileCallback callback);
    int checkDeclareRight();
    int logOnAdmin();
    int registerRecord(int definition, std::string& profile, std::int32_t parent, std::int32_t& recordId);
    int writeRecordIds(std::int32_t recordId, const std::string& profile, bool renamed);
    int updateAcls(std::int32_t recordId);
    int processLinks(std::int32_t recordId, const std::string& links);
    bool unregistered(std::int32_t recordId);
    void unregister(std::int32_t recordId, bool showFailure);
    bool removeRecordIds(std::int32_t recordId, bool inTransaction);
    bool undeclareAfterLinks(std::int32_t recordId);

    RzDatastoreJop* caller_;
    Qvrinterfaces* qvr_;
    int count_;
    RzDDO* items_;
    OxbycfgInfo_t config_;
    std::unique_ptr<RzDatastoreJop> admin_;
    std::unique_ptr<RzDDO[]> copies_;
    int checkedOut_ = 0;
    std::optional<std::string> proposedName_;  // the record name the wizard proposed, once it did
    std::vector<std::string> itemNames_;       // the items' names before a rename, to take it back
    std::unique_ptr<RzPvoSecurity> security_;
    std::vector<Undo> done_;
    // Once the records server leaves a call of this declaration unanswered, its undo does not
    // wait on it again: the record stays noted (kintrel::registeredRecords) for the filing's undo.
    const long unansweredAtStart_ = unansweredCalls();
};

// No access, no declaration: every item must be readable by the caller's own connection.
bool Declaration::callerCanRead() {
    try {
        for (int i = 0; i < count_; ++i) {
            std::unique_ptr<RzDDO> own(caller_->createDDO(items_[i].pidString()));
            own->retrieve();
        }
        return true;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, kFn);
    } catch (...) {}
    OxbyOutputTrace(1, kModule, kFn, "The caller cannot read an item");
    return false;
}

bool Declaration::makeCopies() {
    try {
        copies_ = std::make_unique<RzDDO[]>(static_cast<std::size_t>(count_));
        for (int i = 0; i < count_; ++i) {
            std::unique_ptr<RzDDO> stored(admin_->createDDO(items_[i].pidString()));
            stored->retrieve();
            copies_[static_cast<std::size_t>(i)] = *stored;
        }
        return true;
    } catch (...) {
        OxbyOutputTrace(1, kModule, kFn, "Unable to create ddos");
        return false;
    }
}

int Declaration::checkOutCopies() {
    try {
        for (int i = 0; i < count_; ++i) {
            admin_->checkOut(&copies_[static_cast<std::size_t>(i)]);
            checkedOut_ = i + 1;
        }
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        checkInAll();  // the ones already out go back at once
        return fail(count_ == 1 ? 2007 : 2008);
    }
}

int Declaration::wizard(int& definition, std::int32_t& parent, std::string& profile, std::string& links,
                        OxbyProfileCallback callback) {
    std::string outcome;
    try {
        ContextScope scope(DeclareContext{count_, &config_, callback, copies_.get(), &proposedName_});
        std::int32_t def = definition;
        std::int32_t rc = Mol_ShowFPCProfile(config_.MolHost.c_str(), qvr_, nullptr, CopyDDOAttributes, 0, 0, &def,
                                             &parent, profile, links);
        definition = def;
        if (rc == 1) outcome = "CANCELED";
        else if (rc != 0 || FillXtRecFields(&profile, &config_, count_, copies_.get()) == -1) outcome = "wizard failed";
    } catch (const std::exception& e) {
        outcome = e.what();
    } catch (...) {
        outcome = "wizard failed";
    }
    if (outcome.empty()) return 0;
    checkInAll();
    if (outcome == "CANCELED") return -2;
    OxbyOutputTrace(1, kModule, kFn, "%s", outcome.c_str());
    return fail(2012);
}

bool Declaration::unregistered(std::int32_t recordId) {
    if (unansweredCalls() != unansweredAtStart_) {
        OxbyOutputTrace(1, kModule, kFn, "the records server does not answer: record %d is left for the caller's undo",
                        static_cast<int>(recordId));
        return false;
    }
    return forceUnregisterRecord(caller_, recordId) == 0;
}

void Declaration::unregister(std::int32_t recordId, bool showFailure) {
    if (!unregistered(recordId)) {
        OxbyOutputTrace(1, kModule, kFn, "OxbyforceUnregister failed, record id=%d", static_cast<int>(recordId));
        if (showFailure) showBox(2017, 0);
    } else {
        OxbyOutputTrace(3, kModule, kFn, "OxbyforceUnregister successful");
    }
}

// Takes the record id out of every copy again and stores it; false when any copy failed.
bool Declaration::removeRecordIds(std::int32_t recordId, bool inTransaction) {
    bool allDone = true;
    for (int i = 0; i < count_; ++i) {
        RzDDO& copy = copies_[static_cast<std::size_t>(i)];
        try {
            if (RemoveRecordID(&copy, recordId) != 0) throw std::runtime_error("not removed");
            if (static_cast<std::size_t>(i) < itemNames_.size())
                setItemName(copy, itemNames_[static_cast<std::size_t>(i)]);
            copy.update();
        } catch (...) {
            OxbyOutputTrace(1, kModule, kFn, "Unable to remove record ID %d", static_cast<int>(recordId));
            allDone = false;
            if (inTransaction) return false;
        }
    }
    return allDone;
}

// Runs the undo steps of what is done, then checks the copies in; the caller has shown its box.
int Declaration::takeBack(std::int32_t recordId) {
    for (Undo step : done_) {
        if (step == Undo::Unregister) unregister(recordId, true);
        else if (!removeRecordIds(recordId, false)) showBox(2018, 0);
    }
    done_.clear();
    checkInAll();
    return -1;
}

void Declaration::rollback(const char* transaction) {
    try {
        admin_->rollback();
    } catch (...) {}
    OxbyOutputTrace(3, kModule, kFn, "Updating %s transaction rollbacked", transaction);
}

// After a failed relationship step the record is complete: its ACLs go back to what the items had,
// the id leaves the items, and the record is removed.
bool Declaration::undeclareAfterLinks(std::int32_t recordId) {
    bool ok = true;
    try {
        admin_->startTransaction();
        for (int i = 0; i < count_ && ok; ++i)
            if (security_->ReEvaluate(&copies_[static_cast<std::size_t>(i)], recordId, false, false) != 0) ok = false;
        if (ok) ok = removeRecordIds(recordId, true);
        if (ok) admin_->commit();
        else admin_->rollback();
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, kFn);
        try {
            admin_->rollback();
        } catch (...) {}
        ok = false;
    }
    if (!ok) showBox(2018, 0);
    unregister(recordId, true);
    return ok;
}

// The caller's records right to declare.
int Declaration::checkDeclareRight() {
    OxbyOutputTrace(3, kModule, kFn, "Going to check QVR permission");
    try {
        if ((qvr_->getUserActionMask() & qvrrights::kDeclare) == 0) return fail(2014);
    } catch (...) {
        OxbyOutputTrace(1, kModule, kFn, "getUserActionMask() failed");
        return fail(2013);
    }
    return 0;
}

// The configuration and the repository administrator's connection the copies are made with.
int Declaration::logOnAdmin() {
    OxbyOutputTrace(3, kModule, kFn, "Going to get config info");
    if (GetOxbycfgInfo(caller_, config_) != 0) return fail(2006);

    OxbyOutputTrace(3, kModule, kFn, "Going to logon as PVOADMIN");
    admin_ = std::make_unique<RzDatastoreJop>();
    RzString error;
    std::string server;
    try {
        server = caller_->datastoreName().str();
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, kFn);
        return fail(3084);
    }
    if (Joplogon(admin_.get(), server.c_str(), "pvoadmin", config_.PvoPwd.c_str(), error) != 0) {
        OxbyOutputTrace(1, kModule, kFn, "Unable to logon as pvoadmin: %s", error.c_str());
        return fail(3084);
    }
    return 0;
}

// Registers the record; filings at the same time propose the same name with the same free
// counter, so a refusal for a taken name takes the next free one. 0 and the id, or the failure.
int Declaration::registerRecord(int definition, std::string& profile, std::int32_t parent, std::int32_t& recordId) {
    OxbyOutputTrace(3, kModule, kFn, "Going to register new record with QVR");
    std::set<std::string> tried;
    for (int attempt = 1; recordId == 0; ++attempt) {
        const long unanswered = unansweredCalls();
        try {
            recordId = qvr_->addFilePlanComponent(definition, profile, parent);
        } catch (const QvrFault& e) {
            bool again = e.code() == kNameTaken && attempt < kNameTries;
            if (again) {
                std::set<std::string> taken;
                try {
                    if (auto names = pvo::xml::childAttributes(qvr_->getTargetList(0, parent, 0, 0), "FlPlnCmpntNm"))
                        for (const auto& n : *names)
                            if (n) taken.insert(*n);
                } catch (const QvrError&) {}
                again = moveToFreeName(profile, taken, tried);
                if (again)
                    OxbyOutputTrace(2, kModule, kFn, "the name is taken: registering again under the next free one");
            }
            if (!again) {
                checkInAll();
                // The server's reason (a required value missing, a right) is what the user can act on.
                showMessage(text(2015) + "\n\n" + e.text(), 0);
                return -1;
            }
        } catch (...) {
            // Sent and never answered: the record may exist, under an id nobody knows.
            if (unansweredCalls() != unanswered) noteUnansweredRegistration();
            checkInAll();
            return fail(2015);
        }
    }
    noteRegistration(caller_, recordId);
    done_.push_back(Undo::Unregister);
    return 0;
}

// Writes the record id (and a name the user typed) into the items, in one transaction.
int Declaration::writeRecordIds(std::int32_t recordId, const std::string& profile, bool renamed) {
    OxbyOutputTrace(3, kModule, kFn, "Going to update QZ");
    for (int i = 0; i < count_; ++i)
        if (AddRecordID(&copies_[static_cast<std::size_t>(i)], recordId) != 0) {
            checkInAll();
            bool gone = unregistered(recordId);
            showMessage(gone ? text(2016) : text(2016) + "\n" + text(2017), 0);
            return -1;
        }

    try {
        if (renamed) {
            const std::string name = recordNameOf(profile);
            for (int i = 0; i < count_; ++i) {
                RzDDO& copy = copies_[static_cast<std::size_t>(i)];
                itemNames_.push_back(itemNameOf(copy));
                std::string given = name;
                if (setItemName(copy, given) && given != name)
                    OxbyOutputTrace(1, kModule, kFn, "the item keeps the first %d bytes of the record name",
                                    static_cast<int>(given.size()));
            }
        }
        admin_->startTransaction();
        OxbyOutputTrace(3, kModule, kFn, "Updating PVO atrributes transaction started");
        for (int i = 0; i < count_; ++i) copies_[static_cast<std::size_t>(i)].update();
        admin_->commit();
        OxbyOutputTrace(3, kModule, kFn, "Updating PVO atrributes transaction committed");
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, kFn);
        showBox(2016, 0);
        rollback("PVO atrributes");
        return takeBack(recordId);
    }
    done_.push_back(Undo::RemoveRecordIds);
    return 0;
}

// The items' ACLs from the record's permissions, in one transaction.
int Declaration::updateAcls(std::int32_t recordId) {
    OxbyOutputTrace(3, kModule, kFn, "Going to update ACL");
    int aclResult = 0;
    try {
        admin_->startTransaction();
        OxbyOutputTrace(3, kModule, kFn, "Updating ACL transaction started");
        security_ = std::make_unique<RzPvoSecurity>(admin_.get(), qvr_, config_.HostID);
        for (int i = 0; i < count_ && aclResult == 0; ++i)
            aclResult = security_->ReEvaluate(&copies_[static_cast<std::size_t>(i)], false, false);
        if (aclResult == 0) {
            admin_->commit();
            OxbyOutputTrace(3, kModule, kFn, "Updating ACL transaction committed");
        }
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, kFn);
        aclResult = -1;
    }
    if (aclResult == 0) return 0;
    OxbyOutputTrace(1, kModule, kFn, "Unable to update ACL, rc=%d", static_cast<int>(aclResult));
    showBox(3053, 0);
    rollback("ACL");
    return takeBack(recordId);
}

// The relationships the wizard chose. The copies stay checked out through this step, so that a
// failure here can still take the declaration back; the record is complete here, so its undo
// differs from takeBack's (see undeclareAfterLinks).
int Declaration::processLinks(std::int32_t recordId, const std::string& links) {
    OxbyOutputTrace(3, kModule, kFn, "Going to process link relationship");
    OxbycfgInfo2_t engine;
    Pvosession session;
    session.pQvr = qvr_;
    if (GetOxbycfgInfo2(session, engine) == -1) OxbyOutputTrace(1, kModule, kFn, "Unable to get OxbycfgInfo2");
    if (ProcessLinkRelationships(qvr_, recordId, links, engine.QzSprsdViewID) != 0) {
        undeclareAfterLinks(recordId);
        checkInAll();
        return -1;
    }
    return 0;
}

int Declaration::run(int definition, OxbyProfileCallback callback, std::int32_t& recordIdOut) {
    if (int rc = checkDeclareRight(); rc != 0) return rc;
    if (int rc = logOnAdmin(); rc != 0) return rc;

    OxbyOutputTrace(3, kModule, kFn, "Going to prepare ddos");
    if (!callerCanRead() || !makeCopies()) return fail(3084);
    if (int rc = checkOutCopies(); rc != 0) return rc;

    OxbyOutputTrace(3, kModule, kFn, "Going to show profile");
    std::int32_t parent = 0;
    std::string profile = "<Fields />", links = "<List />";
    if (int rc = wizard(definition, parent, profile, links, callback); rc != 0) return rc;

    // A name the user typed over the proposed one is the items' name too, once the record has it.
    const bool renamed = proposedName_ && !recordNameOf(profile).empty() && recordNameOf(profile) != *proposedName_;

    std::int32_t recordId = 0;
    if (int rc = registerRecord(definition, profile, parent, recordId); rc != 0) return rc;
    if (int rc = writeRecordIds(recordId, profile, renamed); rc != 0) return rc;
    if (int rc = updateAcls(recordId); rc != 0) return rc;
    if (int rc = processLinks(recordId, links); rc != 0) return rc;
    checkInAll();
    recordIdOut = recordId;
    return 0;
}

}  // namespace

int Oxbydeclare(RzDatastoreJop* datastore, Pvosession& session, int count, RzDDO* items, int componentDefinition,
                OxbyProfileCallback callback, std::int32_t& recordId) {
    OxbyOutputTrace(3, kModule, kFn, "Begins");
    if (count < 1 || items == nullptr || datastore == nullptr) {
        OxbyOutputTrace(1, kModule, kFn, "Invalid input");
        return -1;
    }
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, kFn, "NULL Pvosession");
        return -1;
    }
    try {
        Declaration declaration(datastore, session, count, items);
        return declaration.run(componentDefinition, callback, recordId);
    } catch (...) {
        // Nothing may escape the export; the declaration's destructor has released what it held.
        OxbyOutputTrace(1, kModule, kFn, "unexpected failure");
        showBox(2012, 0);
        return -1;
    }
}
