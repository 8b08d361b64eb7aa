// The failure paths of a filing, through sorvellhost on an installation of its own: for each
// step (the mail's registration, an attachment's, the cross-reference, the undo's deletions) and
// each fault (the engine refusing, killed or frozen, the repository's store locked, a stop
// signal), what the user is told, the journal, the listing and the next start's retry must agree
// with what is left in the engine and the repository, and the next start leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace {

const char* const kSubject = "Faulted filing";

// Two attachments filed as separate records: the mail's record (definition 21), two attachment
// records (20) and one cross-reference call; every message box is answered.
const char* const kAnswers = R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
    {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true},
    {"dialog": "MessageBox", "press": "OK", "repeat": true}])";

std::string message() {
    return std::string("From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: ") + kSubject +
           "\r\nDate: Tue, 09 Sep 2003 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: text/plain; name=\"one.txt\"\r\nContent-Disposition: attachment; "
           "filename=\"one.txt\"\r\n\r\none\r\n"
           "--b\r\nContent-Type: text/plain; name=\"two.txt\"\r\nContent-Disposition: attachment; "
           "filename=\"two.txt\"\r\n\r\ntwo\r\n--b--\r\n";
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Rows of a query on an SQLite file, read-only; the one text argument is bound as ?1.
std::vector<std::string> column(const std::string& file, const std::string& sql, const std::string& arg) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

const char* const kRecordsOfSubject =
    "SELECT c.id FROM component c JOIN value v ON v.comp_id = c.id WHERE v.col = 'FlPlnCmpntTtl' AND v.text = ?1 "
    "ORDER BY c.id";

// One installation with its own repository; its engine is the test's (faults can be injected)
// or its own (it can be killed and frozen, and its next start finds its store).
class Installation {
public:
    explicit Installation(testsupport::RecordsEngine* engine) : engine_(engine) {
        root_ = dir_.file("root");
        std::vector<std::string> up = {setup(), "up", "--root", root_};
        if (engine_) up.insert(up.end(), {"--engine", engine_->baseUrl()});
        auto r = testsupport::runProcess(up);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        upArgs_ = up;
        // The listing and the next start read the engine's store where the installation keeps it.
        if (engine_) {
            ::rmdir((root_ + "/records").c_str());  // made empty for an engine of its own
            EXPECT_EQ(::symlink((engine_->dataDir() + "/store").c_str(), (root_ + "/records").c_str()), 0);
        }
        testsupport::useInstallation(r.out, options_);
        options_.env["QT_QPA_PLATFORM"] = "offscreen";
        options_.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
        options_.env["PVO_UI_ANSWERS"] = dir_.file("answers.json");
        options_.env["PVO_TRACE_LEVEL"] = "1";
        options_.env["TZ"] = "UTC";
        testsupport::writeFile(dir_.file("answers.json"), kAnswers);
        testsupport::writeFile(dir_.file("mail.eml"), message());
        // A locked store is waited for briefly, so that the undo's deletions fail soon.
        const std::string list = root_ + "/repository/datasources";
        std::ifstream in(list);
        std::string text, line;
        while (std::getline(in, line)) {
            const std::size_t last = line.rfind('\t');
            text += (last == std::string::npos ? line : line.substr(0, last + 1) + "300") + "\n";
        }
        in.close();
        testsupport::writeFile(list, text);
    }
    ~Installation() {
        if (!engine_) testsupport::runProcess({setup(), "down", "--root", root_});
    }

    static std::string setup() { return testsupport::programPath("pvosetup"); }
    const std::string& root() const { return root_; }
    std::string journalFile() const { return root_ + "/logs/filings"; }
    std::string trace() const {
        const std::string log = root_ + "/logs/pvotrace.log";
        return testsupport::exists(log) ? testsupport::readFile(log) : "";
    }
    pid_t enginePid() const { return std::atol(testsupport::readFile(root_ + "/engine.pid").c_str()); }

    void mail(const std::string& text) { testsupport::writeFile(dir_.file("mail.eml"), text); }
    void answer(const std::string& json) { testsupport::writeFile(dir_.file("answers.json"), json); }
    std::string errorsFile() const { return dir_.file("errors"); }

    pid_t startFiling() {
        std::vector<std::string> argv = {
            testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", dir_.file("mail.eml")};
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& [name, value] : options_.env)
                if (value) ::setenv(name.c_str(), value->c_str(), 1);
                else ::unsetenv(name.c_str());
            if (const int fd = ::open(errorsFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); fd >= 0) ::dup2(fd, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return pid;
    }

    // The filing's journal lines without their token.
    std::vector<std::string> journal(pid_t filing) const {
        std::vector<std::string> said;
        const std::string mine = std::to_string(filing) + "-";
        std::istringstream lines(testsupport::exists(journalFile()) ? testsupport::readFile(journalFile()) : "");
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(mine, 0) == 0) said.push_back(line.substr(line.find('\t') + 1));
        return said;
    }
    std::size_t journalled(pid_t filing, const std::string& start) const {
        std::size_t n = 0;
        for (const std::string& line : journal(filing)) n += line.rfind(start, 0) == 0;
        return n;
    }

    // What the engine and the repository hold of the filing.
    std::set<std::string> records() const {
        const auto ids = column(root_ + "/records/records.db", kRecordsOfSubject, kSubject);
        return {ids.begin(), ids.end()};
    }
    std::size_t items() const {
        return column(root_ + "/repository/srva.rzdb",
                      "SELECT v.object_id FROM attr_values v JOIN attributes a ON a.id = v.attr_id WHERE a.name = "
                      "'FlPlnCmpntTtl' AND v.value = ?1",
                      kSubject)
            .size();
    }
    std::string listing() const {
        testsupport::ProcessOptions wide;
        wide.env["COLUMNS"] = "400";
        auto r = testsupport::runProcess({setup(), "list", "--root", root_}, wide);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    testsupport::ProcessResult upAgain() const { return testsupport::runProcess(upArgs_); }
    // The next starts use this engine (one started again on the store of a killed one).
    void useEngine(const std::string& url) { upArgs_.back() = url; }

private:
    testsupport::TempDir dir_;
    testsupport::RecordsEngine* engine_;
    std::string root_;
    std::vector<std::string> upArgs_;
    testsupport::ProcessOptions options_;
};

// Waits for a condition, up to a minute.
bool waitFor(const std::function<bool()>& reached) {
    for (int i = 0; i < 1200 && !reached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return reached();
}

// The repository's store held by another program (a backup, a long import) until released.
class StoreLock {
public:
    explicit StoreLock(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock() { release(); }
    bool held() const { return held_; }
    void release() {
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
        }
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// What the user, the journal and the listing say of a failed filing agrees with what is left
// in the engine and the repository; the next start removes it all and then calls it undone.
void expectAgreement(Installation& in, pid_t filing, int status, bool stopped) {
    const std::set<std::string> left = in.records();
    const std::size_t items = in.items();
    const std::vector<std::string> said = in.journal(filing);
    std::string all;
    for (const auto& line : said) all += line + "\n";
    SCOPED_TRACE("journal:\n" + all);
    if (stopped) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "plan records 3 cross-references 2");

    std::set<std::string> journalledLeft;
    std::size_t leftItems = 0, unsettled = 0;
    for (const auto& line : said) {
        const auto w = words(line);
        if (w.size() >= 2 && w[0] == "left" && w[1] == "item") ++leftItems;
        else if (w.size() >= 2 && w[0] == "left" && w[1] == "registration") ++unsettled;
        else if (!w.empty() && w[0] == "left") journalledLeft.insert(w.begin() + 1, w.end());
    }
    const std::string trace = in.trace(), listing = in.listing();
    if (left.empty() && items == 0 && unsettled == 0) {
        EXPECT_EQ(said.back(), "undone");
        EXPECT_EQ(trace.find("could not be undone completely"), std::string::npos) << trace;
        EXPECT_EQ(listing.find(kSubject), std::string::npos) << listing;
    } else {
        EXPECT_EQ(std::count(said.begin(), said.end(), "undone"), 0);
        // Every record left is journalled, told and marked, unless a registration the server never
        // answered stands for it.
        for (const std::string& id : left) {
            if (journalledLeft.count(id) == 0) {
                EXPECT_GT(unsettled, 0u) << "record " << id << " is left without a journal line";
                continue;
            }
            EXPECT_NE(trace.find("could not be removed from the records server"), std::string::npos) << trace;
            EXPECT_NE(listing.find("\n  " + id + "  "), std::string::npos) << listing;
        }
        if (unsettled > 0) {
            EXPECT_NE(trace.find("did not answer while the record of item"), std::string::npos) << trace;
        }
        EXPECT_EQ(leftItems, items) << "the journal's left items are not the repository's";
        if (items > 0) {
            EXPECT_NE(trace.find("item(s) holding the mail's content could not be deleted"), std::string::npos)
                << trace;
            EXPECT_NE(listing.find("its undo could not delete it"), std::string::npos) << listing;
            EXPECT_EQ(listing.find("WAS REMOVED"), std::string::npos) << listing;
        }
        EXPECT_NE(listing.find("LEFT BY AN UNFINISHED FILING"), std::string::npos) << listing;
    }

    // The next start removes what is left, and only then is the filing undone.
    auto again = in.upAgain();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(in.records().empty());
    EXPECT_EQ(in.items(), 0u);
    const std::vector<std::string> after = in.journal(filing);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "undone");
    EXPECT_EQ(std::count(after.begin(), after.end(), "undone"), 1);
    EXPECT_EQ(in.listing().find(kSubject), std::string::npos);
    // A start after that has nothing more to say of it.
    EXPECT_EQ(in.upAgain().exitCode, 0);
    EXPECT_EQ(in.journal(filing), after);
}

enum class Fault { Refused, StoreLocked, Stop };
const char* nameOf(Fault f) {
    return f == Fault::Refused ? "refused" : f == Fault::StoreLocked ? "store locked" : "stop";
}

struct Step {
    const char* name;
    const char* operation;
    const char* definition;  // the argument that picks the call, or null
};

// Faults the test's engine brings in: the call of the step is refused, or held while the store is
// locked or the filing is asked to stop, then answered.
TEST(FilingFaults, WhatIsToldJournalledAndListedAgreesWithWhatIsLeftAndTheNextStartRemovesIt) {
    testsupport::RecordsEngine engine;
    const std::vector<Step> steps = {{"the mail's registration", "addFilePlanComponent", "21"},
                                     {"an attachment's registration", "addFilePlanComponent", "20"},
                                     {"the cross-reference", "addTarget", nullptr}};
    for (const Step& step : steps)
        for (Fault fault : {Fault::Refused, Fault::StoreLocked, Fault::Stop}) {
            SCOPED_TRACE(std::string(step.name) + ", " + nameOf(fault));
            engine.reset();
            Installation in(&engine);
            if (fault == Fault::Refused) {
                if (step.definition) engine.onlyWhenArgument(step.definition);
                engine.injectFault(step.operation);
            } else {
                if (step.definition) engine.onlyWhenArgument(step.definition);
                engine.injectDelay(step.operation, 120000);
            }
            const pid_t filing = in.startFiling();
            std::unique_ptr<StoreLock> lock;
            if (fault != Fault::Refused) {
                const std::size_t before = step.definition && std::string(step.definition) == "20" ? 1 : 0;
                EXPECT_TRUE(waitFor([&] {
                    return engine.requests(step.operation).size() > before &&
                           (step.definition == nullptr || in.journalled(filing, "registering") > before);
                }));
                if (fault == Fault::StoreLocked) {
                    lock = std::make_unique<StoreLock>(in.root() + "/repository/srva.rzdb");
                    EXPECT_TRUE(lock->held());
                } else {
                    ::kill(filing, SIGTERM);
                    // The stop is taken before the call is answered, however busy the machine.
                    EXPECT_TRUE(waitFor([&] {
                        return testsupport::exists(in.errorsFile()) &&
                               testsupport::readFile(in.errorsFile()).find("sorvellhost: stopping:") !=
                                   std::string::npos;
                    }));
                }
                engine.clearInjections();
            }
            int status = 0;
            ::waitpid(filing, &status, 0);
            engine.clearInjections();
            if (lock) lock->release();
            // The cross-reference is the last step: answered with the store locked it completes
            // the filing, and nothing is undone. A stop asked for while it was under way is
            // undone as its failure would be.
            if (fault == Fault::StoreLocked && !step.definition) {
                EXPECT_EQ(in.journal(filing).back(), "done");
                EXPECT_EQ(in.records().size(), 3u);
                continue;
            }
            expectAgreement(in, filing, status, fault == Fault::Stop);
        }
}

// Stops while the engine does not answer a call: the call ends at once (not at the client's
// time-out), nobody is shown a box, and what stays is journalled, so the next start removes it. A
// second stop while the undo waits on the engine ends that wait the same way instead of cutting
// the undo short.
TEST(FilingFaults, AStopEndsTheCallItWaitsOnAtOnceAndASecondOneTheUndosWait) {
    struct Case {
        const char* name;
        bool twice;
    };
    for (const Case& c : {Case{"one stop, an attachment's registration frozen", false},
                          Case{"a second stop, the undo's deletion frozen", true}}) {
        SCOPED_TRACE(c.name);
        testsupport::RecordsEngine engine;
        Installation in(&engine);
        // No answer for a message box: one shown fails the run on standard error.
        in.answer(R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
            {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true}])");
        // The stop comes while the attachment's registration is held: for long, or for less than
        // the grace a stop gives an answer that comes soon, so that the undo itself meets the engine.
        engine.onlyWhenArgument("20");
        engine.injectDelay("addFilePlanComponent", c.twice ? 200 : 120000);
        if (c.twice) engine.injectDelay("deleteFilePlanComponent", 120000);
        const pid_t filing = in.startFiling();
        EXPECT_TRUE(waitFor([&] {
            return engine.requests("addFilePlanComponent").size() > 1 && in.journalled(filing, "registering") > 1;
        }));
        const auto stopped = std::chrono::steady_clock::now();
        ::kill(filing, SIGTERM);
        if (c.twice) {
            EXPECT_TRUE(waitFor([&] { return !engine.requests("deleteFilePlanComponent").empty(); }));
            ::kill(filing, SIGTERM);
        }
        int status = 0;
        ::waitpid(filing, &status, 0);
        const auto took = std::chrono::steady_clock::now() - stopped;
        EXPECT_LT(took, std::chrono::seconds(20)) << "the stop waited for the call's time-out";
        const std::string errors = testsupport::readFile(in.errorsFile());
        EXPECT_EQ(errors.find("MessageBox"), std::string::npos) << errors;
        EXPECT_EQ(in.journalled(filing, "undone"), 0u) << "the engine's answers were cut";
        engine.clearInjections();
        expectAgreement(in, filing, status, true);
    }
}

// Two retries of what a filing left at once (a start and the next filing): they take turns on
// the journal, so the second finds the first's lines and nothing is removed or undone twice.
TEST(FilingFaults, RetriesAtOnceTakeTurns) {
    testsupport::RecordsEngine engine;
    Installation in(&engine);
    const std::string token = "1-1-left", journal = in.journalFile();
    testsupport::writeFile(journal, token + "\tplan records 1 cross-references 0\n" + token + "\trecord 999999\n" +
                                        token + "\tleft 999999\n");
    auto lines = [&] {
        std::vector<std::string> said;
        std::istringstream text(testsupport::readFile(journal));
        for (std::string line; std::getline(text, line);)
            if (line.rfind(token + "\t", 0) == 0) said.push_back(line.substr(token.size() + 1));
        return said;
    };
    const int held = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const pid_t filing = in.startFiling();
    testsupport::ProcessResult up;
    std::thread start([&] { up = in.upAgain(); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(lines().size(), 3u) << "a retry went on while another held the journal";
    ::close(held);
    start.join();
    int status = 0;
    ::waitpid(filing, &status, 0);
    EXPECT_EQ(up.exitCode, 0) << up.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::readFile(in.errorsFile());
    EXPECT_EQ(lines(), (std::vector<std::string>{"plan records 1 cross-references 0", "record 999999", "left 999999",
                                                 "removed 999999", "undone"}));
}

// A start that cannot remove what a filing left yet says in the trace log how many stay, at the
// default level too; the journal keeps them.
TEST(FilingFaults, AStartSaysInTheTraceHowManyLeftThingsStay) {
    testsupport::RecordsEngine engine;
    Installation in(&engine);
    const std::string token = "1-1-stays";
    testsupport::writeFile(in.journalFile(), token + "\tplan records 1 cross-references 0\n" + token +
                                                 "\trecord 999999\n" + token + "\tleft 999999\n");
    engine.injectFault("getFilePlanComponentField", 5);
    // As its settings give it: the trace log is the one of the installation it names.
    ::setenv("PVO_TRACE_LEVEL", "0", 1);
    ::setenv("PVOROOT", in.root().c_str(), 1);
    auto up = in.upAgain();
    ::unsetenv("PVO_TRACE_LEVEL");
    ::unsetenv("PVOROOT");
    EXPECT_EQ(up.exitCode, 0) << up.err;
    EXPECT_NE(up.err.find("1 record(s) or item(s) left by undone filings could not be removed yet"), std::string::npos)
        << up.err;
    const std::string trace = in.trace();
    EXPECT_NE(trace.find("1 item(s), record(s) or registration(s) left by earlier filings could not be removed"),
              std::string::npos)
        << trace;
    EXPECT_EQ(testsupport::readFile(in.journalFile()).find("undone"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(in.journalFile()).find("removed"), std::string::npos);
}

// What an undo could not delete is removed by the next filing as the administrators: the
// mail's declared item carries the ACL its record made, which gives the filing user no right to
// delete it.
TEST(FilingFaults, TheNextFilingRemovesLeftItemsAsTheAdministrators) {
    testsupport::RecordsEngine engine;
    Installation in(&engine);
    engine.onlyWhenArgument("20");
    engine.injectDelay("addFilePlanComponent", 120000);
    const pid_t first = in.startFiling();
    EXPECT_TRUE(waitFor(
        [&] { return engine.requests("addFilePlanComponent").size() > 1 && in.journalled(first, "registering") > 1; }));
    int status = 0;
    {
        StoreLock lock(in.root() + "/repository/srva.rzdb");
        ASSERT_TRUE(lock.held());
        engine.clearInjections();
        ::waitpid(first, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::size_t left = in.journalled(first, "left item");
    ASSERT_EQ(left, 2u) << "the mail's item and the attachment's";
    EXPECT_EQ(in.items(), left);

    in.mail(
        "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Later filing\r\n"
        "Date: Tue, 09 Sep 2003 11:00:00 +0000\r\n\r\nbody\r\n");
    const pid_t second = in.startFiling();
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::readFile(in.errorsFile());
    EXPECT_EQ(in.journalled(first, "removed item"), left) << in.trace();
    EXPECT_EQ(in.items(), 0u);
    EXPECT_TRUE(in.records().empty());
    EXPECT_EQ(in.journal(first).back(), "undone");
    EXPECT_EQ(in.listing().find(kSubject), std::string::npos);
}

// The engine's reason for refusing a registration (a required value the profile does not place)
// is in the box the user sees, not only in the trace.
TEST(FilingFaults, ARefusedRegistrationSaysTheEnginesReason) {
    testsupport::RecordsEngine engine;
    Installation in(&engine);
    in.answer(R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
        {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true},
        {"dialog": "MessageBox", "expect": "Required value Kv_Department is missing", "press": "OK"},
        {"dialog": "MessageBox", "press": "OK", "repeat": true}])");
    engine.injectFault("addFilePlanComponent", 1, "Required value Kv_Department is missing", 1203);
    const pid_t filing = in.startFiling();
    int status = 0;
    ::waitpid(filing, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string errors = testsupport::readFile(in.errorsFile());
    EXPECT_EQ(errors.find("pvo-ui"), std::string::npos) << errors;
    EXPECT_EQ(in.journal(filing).back(), "undone");
}

// An engine of its own on a store a killed one left; stopped when it goes.
class RestartedEngine {
public:
    explicit RestartedEngine(const std::string& store) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string program = testsupport::programPath("records-engine");
            ::execl(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0", "--data", store.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) url_ += c;
        fd_ = out[0];
    }
    ~RestartedEngine() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string url_;
};

// The engine killed, or frozen (its answer held past the client's time-out), while it registers
// a record: the record exists though its id never came back. The frozen one is waited out once,
// not once more for each record the undo would remove.
TEST(FilingFaults, AnEngineKilledOrFrozenMidwayLeavesOnlyWhatIsToldAndTheNextStartRemovesIt) {
    struct Case {
        const char* name;
        bool kill;
        const char* definition;  // the registration under way when the fault comes
    };
    for (const Case& c : std::vector<Case>{{"killed at the mail's registration", true, "21"},
                                           {"killed at an attachment's registration", true, "20"},
                                           {"frozen at an attachment's registration", false, "20"}}) {
        SCOPED_TRACE(c.name);
        testsupport::RecordsEngine engine;
        Installation in(&engine);
        engine.onlyWhenArgument(c.definition);
        engine.injectDelay("addFilePlanComponent", 180000);
        const pid_t filing = in.startFiling();
        const std::size_t before = std::string(c.definition) == "20" ? 1 : 0;
        EXPECT_TRUE(waitFor([&] { return engine.requests("addFilePlanComponent").size() > before; }));
        std::unique_ptr<RestartedEngine> restarted;
        if (c.kill) ::kill(engine.pid(), SIGKILL);
        int status = 0;
        ::waitpid(filing, &status, 0);
        if (c.kill) {
            restarted = std::make_unique<RestartedEngine>(engine.dataDir() + "/store");
            ASSERT_EQ(restarted->url().rfind("http://", 0), 0u) << restarted->url();
            in.useEngine(restarted->url());
        } else {
            // Once the server did not answer, the undo did not wait on it again.
            const std::string trace = in.trace();
            EXPECT_EQ(trace.find("OxbyforceUnregister"), std::string::npos) << trace;
            if (before > 0) {
                EXPECT_NE(trace.find("the records server does not answer: record"), std::string::npos) << trace;
            }
            engine.clearInjections();
        }
        expectAgreement(in, filing, status, false);
    }
}

}  // namespace
