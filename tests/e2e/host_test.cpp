// Mails of the shapes mail clients write, filed through the mail add-in's stand-in on a sample
// installation: what is counted as an attachment, how names and headers are read, and what is
// stored of the message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail/sorvell.h"
#include "platform/connector/rz.h"
#include "records/qvrinterfaces.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/rawconnection.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"
#include "testsupport/tracelog.h"

namespace {

const char* const kSeparate = R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
    {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true}])";
const char* const kSingle = R"([{"dialog": "OxbyEmailModeDlg", "set": {"1000": true}, "press": "OK"},
    {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true}])";

class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        root_ = dir_->file("root");
        auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root_});
        ASSERT_EQ(up.exitCode, 0) << up.err;
        options_.env.clear();
        testsupport::useInstallation(up.out, options_);
        engineUrl_ = testsupport::printedSetting(up.out, "PVO_ENGINE_URL");
        options_.env["QT_QPA_PLATFORM"] = "offscreen";
        options_.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
        options_.env["TZ"] = "UTC";
        options_.env["PVO_TRACE_LEVEL"] = std::nullopt;
    }
    static void TearDownTestSuite() {
        testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root_});
        delete dir_;
    }

    // Files the mail through the host with these answers; the listing afterwards is kept.
    testsupport::ProcessResult file(const std::string& name, const std::string& mail, const char* answers) {
        const std::string path = dir_->file(name), answerFile = dir_->file(name + ".json");
        testsupport::writeFile(path, mail);
        testsupport::writeFile(answerFile, answers);
        testsupport::ProcessOptions o = options_;
        o.env["PVO_UI_ANSWERS"] = answerFile;
        auto filed = testsupport::runProcess(
            {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", path}, o);
        testsupport::ProcessOptions wide;
        wide.env["COLUMNS"] = "400";
        listing_ = testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
        return filed;
    }

    // The repository's rows for the items whose name holds `name`: (name, mime type, content).
    static std::vector<std::vector<std::string>> stored(const std::string& name) {
        std::vector<std::vector<std::string>> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((root_ + "/repository/srva.rzdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT v.value, p.mime, c.content FROM objects p JOIN attr_values v ON "
                               "v.object_id = p.root_id JOIN attributes a ON a.id = v.attr_id "
                               "LEFT JOIN part_content c ON c.object_id = p.id WHERE p.kind = 2 "
                               "AND a.name = 'FlPlnCmpntNm' AND instr(v.value, ?1) > 0 ORDER BY p.id",
                               -1, &st, nullptr);
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int c = 0; c < 3; ++c) {
                    const void* blob = sqlite3_column_blob(st, c);
                    row.emplace_back(blob ? static_cast<const char*>(blob) : "",
                                     static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                }
                rows.push_back(row);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return rows;
    }

    static testsupport::TempDir* dir_;
    static std::string root_, engineUrl_;
    static testsupport::ProcessOptions options_;
    std::string listing_;
};

testsupport::TempDir* Host::dir_ = nullptr;
std::string Host::root_, Host::engineUrl_;
testsupport::ProcessOptions Host::options_;

std::string mail(const std::string& subject, const std::string& headers, const std::string& body,
                 const std::string& addresses = "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\n") {
    return addresses + "Subject: " + subject + "\r\nDate: Tue, 09 Sep 2003 09:30:00 +0100\r\nMIME-Version: 1.0\r\n" +
           headers + "\r\n" + body;
}

// Starts sorvellhost on the message as JOE without waiting for it, in this process's environment
// with `options`' variables over it (a variable without a value is taken out); its standard
// error goes to the file `errors` when one is named.
pid_t startHost(const std::string& message, const testsupport::ProcessOptions& options,
                const std::string& errors = "") {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    for (const auto& [name, value] : options.env)
        if (value) env[name] = *value;
        else env.erase(name);
    std::vector<std::string> envText,
        argText = {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", message};
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (auto& t : envText) envp.push_back(t.data());
    for (auto& t : argText) argv.push_back(t.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!errors.empty()) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// The lines that the filing of process `pid` wrote to the journal, without its token.
std::vector<std::string> journalOf(const std::string& journal, pid_t pid) {
    std::vector<std::string> said;
    const std::string mine = std::to_string(pid) + "-";
    std::istringstream lines(testsupport::exists(journal) ? testsupport::readFile(journal) : "");
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(mine, 0) == 0 && line.find('\t') != std::string::npos)
            said.push_back(line.substr(line.find('\t') + 1));
    return said;
}

// What follows `word` in those lines that start with it.
std::vector<std::string> journalled(const std::vector<std::string>& said, const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& line : said)
        if (line.rfind(word, 0) == 0) out.push_back(line.substr(word.size()));
    return out;
}

// Every header the host reads goes through one decoder: two adjacent base64 words of which the
// first ends in "=" (in names and in a file name), RFC 2231 pieces, groups and old comments.
// Every part a mail client lists is an attachment; the body's alternatives are the message.
TEST_F(Host, EveryAttachmentAMailClientListsIsFiledUnderItsDecodedName) {
    const std::string text = mail(
        "Shapes", "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
        "--b\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
        "--a\r\nContent-Type: text/plain\r\n\r\nbody\r\n--a\r\nContent-Type: text/html\r\n\r\n<p>body</p>\r\n--a--\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\""
        "=?UTF-8?B?UHLDpHNlbnRhdGlvbl8=?= =?UTF-8?B?SmFocmVzYWJzY2hsdXNzLnBkZg==?=\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
        "--b\r\nContent-Type: application/vnd.ms-excel; name=\"old.xls\"\r\n\r\nxls\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: inline;\r\n"
        " filename*0*=UTF-8''Gr%C3%B6%C3%9Fe_;\r\n filename*1*=Liste.pdf\r\n\r\npdf2\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline; filename*=iso-8859-1''K%F6ln.txt\r\n\r\nk\r\n"
        "--b\r\nContent-Type: image/png\r\n\r\npng\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nan inline text is part of the message\r\n"
        "--b--\r\n",
        "From: =?UTF-8?B?SsO8cmdlbiA=?= =?UTF-8?B?R3LDtsOf?= <jg@example.com>\r\n"
        "To: \"=?UTF-8?B?Wm/DqyA=?= =?UTF-8?B?U2FsZGHDsWE=?=\" <zoe@example.com>, bob@example.com (Bob Reader)\r\n"
        "Cc: Team: =?ISO-8859-1?Q?K=F6ln?= <k@example.com>, \"Archer, Ann\" <ann@example.org>;\r\n");
    auto filed = file("shapes.eml", text, kSeparate);
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    EXPECT_NE(filed.out.find("Filing \"Shapes\" from J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F <jg@example.com> with 5 "
                             "attachment(s)"),
              std::string::npos)
        << filed.out;
    const std::string names[] = {"Attachment 1 (Pr\xC3\xA4sentation_Jahresabschluss.pdf)", "Attachment 2 (old.xls)",
                                 "Attachment 3 (Gr\xC3\xB6\xC3\x9F"
                                 "e_Liste.pdf)",
                                 "Attachment 4 (K\xC3\xB6ln.txt)", "Attachment 5 (attachment-5)"};
    for (const std::string& name : names) EXPECT_NE(listing_.find(name), std::string::npos) << name << listing_;
    EXPECT_EQ(listing_.find("Attachment 6"), std::string::npos) << listing_;
    auto pdf = stored("(Pr\xC3\xA4sentation_Jahresabschluss.pdf)");
    ASSERT_EQ(pdf.size(), 1u);
    EXPECT_EQ(pdf[0][1], "application/pdf");
    EXPECT_EQ(pdf[0][2], "%PDF-1.4\n");
    for (const char* value : {"Kv_From=J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F <jg@example.com>",
                              "Kv_Addressees=Zo\xC3\xAB Salda\xC3\xB1"
                              "a <zoe@example.com>, Bob Reader <bob@example.com>",
                              "Kv_OtherRecipients=K\xC3\xB6ln <k@example.com>, \"Archer, Ann\" <ann@example.org>",
                              // The Date header's instant, in the installation's local time.
                              "Kv_EmailSentDate=2003-09-09 08:30:00", "Kv_EmailReceivedDate=2003-09-09 08:30:00"})
        EXPECT_NE(listing_.find(value), std::string::npos) << value << "\n" << listing_;
}

// The whole message is the file the user filed, byte for byte; a mail that is one attachment is
// stored once in separate mode, its message keeping the headers only.
TEST_F(Host, TheStoredMessageIsTheFiledFileAndAMailThatIsOneAttachmentIsStoredOnce) {
    const std::string crlf = mail("Bytes as they are", "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                                  "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xFC\xDF"
                                  "e\r\nline two\r\n--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n\r\n"
                                  "pdf\r\n--b--\r\n");
    auto single = file("crlf.eml", crlf, kSingle);
    ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
    auto whole = stored("Mail ");
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back()[2], crlf);

    const std::string one = mail("Only a file",
                                 "Content-Type: application/pdf; name=\"only.pdf\"\r\n"
                                 "Content-Disposition: attachment; filename=\"only.pdf\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n",
                                 "T05MWS1PTkNFLVBBWUxPQUQ=\r\n");
    auto separate = file("one.eml", one, kSeparate);
    ASSERT_EQ(separate.exitCode, 0) << separate.out << separate.err;
    EXPECT_NE(separate.out.find("with 1 attachment(s)"), std::string::npos) << separate.out;
    auto parts = stored("Mail ");
    ASSERT_GE(parts.size(), 2u);
    const std::string& message = parts[parts.size() - 2][2];
    EXPECT_NE(message.find("Subject: Only a file\r\n"), std::string::npos) << message;
    EXPECT_EQ(message.find("T05MWS1PTkNF"), std::string::npos) << message;
    EXPECT_EQ(parts.back()[2], "ONLY-ONCE-PAYLOAD");
}

// A long file name is whole in the record's name and keeps its suffix in the item's; a long
// subject still finds the filed items in the host's list.
TEST_F(Host, LongNamesKeepTheirEndAndLongSubjectsTheirList) {
    const std::string longName = std::string(150, 'n') + ".pdf";
    std::string subject;
    while (subject.size() < 120) subject += "Long subject ";
    const std::string text = mail(subject, "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                                  "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\n"
                                  "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
                                  " filename=\"" +
                                      longName + "\"\r\n\r\npdf\r\n--b--\r\n");
    auto filed = file("long.eml", text, kSeparate);
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    auto item = stored(std::string(40, 'n'));
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0][1], "application/pdf");
    EXPECT_LE(item[0][0].size(), 99u);
    EXPECT_EQ(item[0][0].substr(item[0][0].size() - 5), ".pdf)") << item[0][0];
    EXPECT_NE(listing_.find("Attachment 1 (" + longName + ")"), std::string::npos) << listing_;
    // The host lists the two items it filed.
    EXPECT_NE(filed.out.find("Attachment 1 (nnn"), std::string::npos) << filed.out;
    EXPECT_NE(filed.out.find("\tyes\t1::"), std::string::npos) << filed.out;
}

// Long mail values reach the record whole where the field declares no bound (1,500 addressees
// are more than an edit control holds by default); a From over its declared bound of 254 is cut
// there, and the cut is traced.
TEST_F(Host, LongValuesAreKeptWholeWhereNoBoundIsDeclaredAndTheirCutIsTraced) {
    std::string to;
    for (int i = 1; i <= 1500; ++i)
        to += (to.empty() ? "" : ", ") + std::string("Addressee ") + std::to_string(i) + " <u" + std::to_string(i) +
              "@example.org>";
    const std::string from = std::string(400, 'f');
    options_.env["PVO_TRACE_LEVEL"] = "1";
    const std::string log = root_ + "/logs/pvotrace.log";
    const std::size_t logged = testsupport::exists(log) ? testsupport::readFile(log).size() : 0;
    auto filed = file("addressees.eml",
                      mail("Many addressees", "Content-Type: text/plain\r\n", "body\r\n",
                           "From: " + from + " <ann@example.org>\r\nTo: " + to + "\r\n"),
                      kSingle);
    options_.env["PVO_TRACE_LEVEL"] = std::nullopt;
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    const std::size_t ids = filed.out.find("\tyes\t1::");
    ASSERT_NE(ids, std::string::npos) << filed.out;
    const std::string record = std::to_string(std::stoi(filed.out.substr(ids + 8)));
    auto value = [&](const char* col) {
        std::string text;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((root_ + "/records/records.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT text FROM value WHERE comp_id = ?1 AND col = ?2", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, record.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, col, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return text;
    };
    const std::string addressees = value("Kv_Addressees");
    EXPECT_GT(addressees.size(), 32767u);
    EXPECT_NE(addressees.find("u1500@example.org"), std::string::npos)
        << addressees.substr(addressees.size() > 100 ? addressees.size() - 100 : 0);
    EXPECT_EQ(value("Kv_From").size(), 254u);
    const std::string traced = testsupport::readFile(log).substr(logged);
    EXPECT_NE(traced.find("is cut to its bound of 254 characters"), std::string::npos) << traced;
}

// A message that is no regular file (a FIFO nobody writes, as a stalled share behaves) is refused
// at once, without waiting to open it.
TEST_F(Host, AMessageThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = dir_->file("pipe.eml"), errors = dir_->file("pipe.err");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t host = startHost(fifo, options_, errors);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 600 && (done = ::waitpid(host, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &status, 0);
    }
    ASSERT_EQ(done, host) << "sorvellhost waited on the FIFO";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(testsupport::readFile(errors).find("is not a regular file"), std::string::npos)
        << testsupport::readFile(errors);
}

// A FIFO, a folder or a link planted as the journal of filings is never waited on: the filing is
// refused before anything is made, saying why, and the listing and a start fail saying so.
TEST_F(Host, AJournalThatCannotBeKeptRefusesTheFilingAndIsNeverWaitedOn) {
    const std::string journal = root_ + "/logs/filings", kept = dir_->file("filings.kept");
    if (testsupport::exists(journal)) std::filesystem::rename(journal, kept);
    else testsupport::writeFile(kept, "");
    const std::string message = dir_->file("journal.eml"), answers = dir_->file("journal.json");
    testsupport::writeFile(message, mail("Journal planted", "Content-Type: text/plain\r\n", "body\r\n"));
    // Answers for a whole filing: one refused asks nothing but its box.
    testsupport::writeFile(answers, std::string(kSingle).insert(1, R"({"dialog": "MessageBox", "expect": "cannot be )"
                                                                   R"(written", "press": "OK"},)"));
    auto objects = [] {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        std::string n;
        if (sqlite3_open_v2((root_ + "/repository/srva.rzdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM objects", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    const std::string before = objects();
    struct Planted {
        const char* what;
        std::function<int()> make;
        const char* why;
    };
    const Planted cases[] = {
        {"FIFO", [&] { return ::mkfifo(journal.c_str(), 0600); }, "it is not a regular file"},
        {"folder", [&] { return ::mkdir(journal.c_str(), 0700); }, "it is not a regular file"},
        {"link to the journal", [&] { return ::symlink(kept.c_str(), journal.c_str()); }, "it is a symbolic link"},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        ASSERT_EQ(planted.make(), 0);
        testsupport::ProcessOptions o = options_;
        o.env["PVO_UI_ANSWERS"] = answers;
        // A program that waits on the journal is ended by timeout (status 124).
        auto filed = testsupport::runProcess({"/usr/bin/timeout", "30", testsupport::programPath("sorvellhost"),
                                              "--server", "SRVA", "--user", "JOE", message},
                                             o);
        EXPECT_EQ(filed.exitCode, 1) << filed.out << filed.err;
        EXPECT_NE(filed.out.find("File returned -1"), std::string::npos) << filed.out << filed.err;
        EXPECT_EQ(filed.err.find("pvo-ui"), std::string::npos) << filed.err;
        EXPECT_EQ(objects(), before);
        auto listed = testsupport::runProcess(
            {"/usr/bin/timeout", "30", testsupport::programPath("pvosetup"), "list", "--root", root_});
        EXPECT_EQ(listed.exitCode, 1);
        EXPECT_NE(listed.err.find(std::string("cannot be read (") + planted.why + ")"), std::string::npos)
            << listed.err;
        auto up = testsupport::runProcess(
            {"/usr/bin/timeout", "60", testsupport::programPath("pvosetup"), "up", "--root", root_});
        EXPECT_EQ(up.exitCode, 1);
        EXPECT_NE(up.err.find(std::string("cannot be kept (") + planted.why + ")"), std::string::npos) << up.err;
        std::error_code ec;
        std::filesystem::remove(journal, ec);
    }
    std::filesystem::rename(kept, journal);
}

// A record an earlier start kept (its item is there) keeps its filing unfinished for good: a
// later start neither tries it again nor calls the filing undone, and the listing still marks it.
TEST_F(Host, AKeptRecordLeavesItsFilingUnfinishedAtEveryLaterStart) {
    auto filed = file("kept.eml", mail("Kept by a start", "Content-Type: text/plain\r\n", "body\r\n"), kSingle);
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    const std::size_t ids = filed.out.find("\tyes\t1::");
    ASSERT_NE(ids, std::string::npos) << filed.out;
    const std::string record = std::to_string(std::stoi(filed.out.substr(ids + 8)));
    // A filing that meant two records, declared this one and could not remove it.
    const std::string journal = root_ + "/logs/filings", token = "1-1-kept", before = testsupport::readFile(journal);
    testsupport::writeFile(journal, before + token + "\tplan records 2 cross-references 1\n" + token + "\trecord " +
                                        record + "\n" + token + "\tleft " + record + "\n");
    auto lines = [&] {
        std::vector<std::string> said;
        std::istringstream in(testsupport::readFile(journal));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(token + "\t", 0) == 0) said.push_back(line.substr(token.size() + 1));
        return said;
    };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root_});
        ASSERT_EQ(up.exitCode, 0) << up.err;
        EXPECT_EQ(lines(), (std::vector<std::string>{"plan records 2 cross-references 1", "record " + record,
                                                     "left " + record, "kept " + record}));
        testsupport::ProcessOptions wide;
        wide.env["COLUMNS"] = "400";
        const std::string listing =
            testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
        EXPECT_NE(listing.find("it meant 2 record(s) and 1 cross-reference(s), 1 and 0 are there"), std::string::npos)
            << listing;
    }  // The suite's other listings know nothing of this made-up filing.
    testsupport::writeFile(journal, before);
}

// A Subject or sender holding what a record's XML cannot hold (ESC, VT, U+0001, U+FFFE, NUL;
// raw or encoded) is filed whole with U+FFFD in its place, and the trace says so; neither the
// terminal nor the trace gets the raw character.
TEST_F(Host, AHeaderWithCharactersARecordCannotHoldIsFiledReplaced) {
    const std::string nul(1, '\0'), fffd = "\xEF\xBF\xBD";
    const struct {
        std::string subject, from, filedSubject, filedFrom;
    } cases[] = {{"a\x1B[2Jb", "A", "a" + fffd + "[2Jb", "A"},
                 {"a\x0B"
                  "b",
                  "A", "a" + fffd + "b", "A"},
                 {"=?utf-8?q?a=01b?=", "A", "a" + fffd + "b", "A"},
                 {"a\xEF\xBF\xBE"
                  "b",
                  "A", "a" + fffd + "b", "A"},
                 {"raw a" + nul + "b tail", "A", "raw a" + fffd + "b tail", "A"},
                 {"=?utf-8?q?a=00b?= tail", "=?utf-8?q?A=00n?=", "a" + fffd + "b tail", "A" + fffd + "n"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.subject));
        const std::string tag = "odd" + std::to_string(++n);
        auto filed = file(tag + ".eml",
                          "From: " + c.from + " <a@x>\r\nTo: B <b@x>\r\nSubject: " + tag + " " + c.subject +
                              "\r\nDate: Tue, 09 Sep 2003 10:00:00 +0000\r\n\r\nbody\r\n",
                          kSeparate);
        ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
        const std::string shown = "Filing \"" + tag + " " + c.filedSubject + "\" from " + c.filedFrom + " <a@x>";
        EXPECT_NE(filed.out.find(shown), std::string::npos) << filed.out;
        // The host lists the item whose title is the subject as it was carried.
        EXPECT_NE(filed.out.find("\tyes\t1::"), std::string::npos) << filed.out;
    }
    const std::string trace = testsupport::readFile(root_ + "/logs/pvotrace.log");
    EXPECT_NE(trace.find("the subject held 1 character(s) a record cannot hold, each replaced by U+FFFD"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("the sender held 1 character(s)"), std::string::npos) << trace;
    for (const char bad : {'\x1B', '\x0B', '\x01', '\0'}) EXPECT_EQ(trace.find(bad), std::string::npos) << int(bad);
}

// Filings started together into one folder all succeed, each under a name of its own.
TEST_F(Host, FilingsAtTheSameTimeAllSucceed) {
    const int kTogether = 6;
    const std::string text = mail("Together", "Content-Type: text/plain\r\n", "body\r\n");
    const std::string path = dir_->file("together.eml"), answers = dir_->file("together.json");
    testsupport::writeFile(path, text);
    testsupport::writeFile(answers, kSingle);
    testsupport::ProcessOptions o = options_;
    o.env["PVO_UI_ANSWERS"] = answers;
    std::vector<testsupport::ProcessResult> results(kTogether);
    std::vector<std::thread> filings;
    for (int i = 0; i < kTogether; ++i)
        filings.emplace_back([&, i] {
            results[i] = testsupport::runProcess(
                {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", path}, o);
        });
    for (std::thread& t : filings) t.join();
    for (const auto& r : results) EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// Many clients of the records engine, each holding its connection in the middle of a request: a
// filing in between is served while they are all still open, and each of them is served after.
TEST_F(Host, AFilingIsServedWhileManyClientsHoldTheirConnections) {
    testsupport::HeldRequests held(engineUrl_, "/wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl",
                                   40);
    ASSERT_TRUE(held.allSent());
    auto filed = file("busy.eml", mail("Filed while busy", "Content-Type: text/plain\r\n", "body\r\n"), kSingle);
    EXPECT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    EXPECT_EQ(held.finish(), std::vector<std::string>(40, "HTTP/1.1 200 OK"));
}

// A filing killed after the mail's record was declared and before its attachment's: the listing
// marks the record, which otherwise looks like a whole filing.
TEST_F(Host, AFilingKilledAfterTheMailsRecordIsMarked) {
    const std::string message = dir_->file("killed.eml"), fifo = dir_->file("killed-attachment.pdf");
    testsupport::writeFile(message, mail("Killed midway", "Content-Type: text/plain\r\n", "body\r\n"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testsupport::writeFile(dir_->file("killed.json"), kSeparate);
    const std::string journal = root_ + "/logs/filings";
    const pid_t filing = ::fork();
    if (filing == 0) {
        // The attachment is a pipe nobody writes: storing it waits, after the mail's record is made.
        for (const auto& [name, value] : options_.env)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
        ::setenv("PVO_UI_ANSWERS", dir_->file("killed.json").c_str(), 1);
        std::string server = "SRVA", user = "JOE", password = testsupport::TestRepository::password("JOE");
        char *s = server.data(), *u = user.data(), *p = password.data();
        std::string from = "Ann", empty, subject = "Killed midway", list = fifo, whole = message;
        File(false, nullptr, nullptr, from.data(), empty.data(), empty.data(), empty.data(), empty.data(),
             subject.data(), whole.data(), whole.data(), list.data(), 1, &s, &u, &p);
        ::_exit(0);
    }
    const std::string mine = std::to_string(filing) + "-";
    auto declared = [&] {
        const std::string text = testsupport::exists(journal) ? testsupport::readFile(journal) : "";
        for (std::size_t at = 0; (at = text.find(mine, at)) != std::string::npos; ++at)
            if ((at == 0 || text[at - 1] == '\n') && text.find("\trecord ", at) < text.find('\n', at)) return true;
        return false;
    };
    for (int i = 0; i < 600 && !declared(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool reached = declared();
    ::kill(filing, SIGKILL);
    ::waitpid(filing, nullptr, 0);
    ASSERT_TRUE(reached) << testsupport::readFile(journal);
    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "400";
    const std::string listing =
        testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
    EXPECT_NE(listing.find("LEFT BY AN UNFINISHED FILING: it meant 2 record(s) and 1 cross-reference(s), 1 and 0 are "
                           "there"),
              std::string::npos)
        << listing;
    // The complete filings of this suite carry no such mark.
    std::size_t marks = 0;
    for (std::size_t at = 0; (at = listing.find("it meant", at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(marks, 1u) << listing;
}

// A filing killed between the engine's answer to a registration and the journal's "record" line:
// the listing places that record by the registration's item, marks it with its siblings and
// counts it among those there.
TEST_F(Host, ARecordWhoseJournalLineNeverCameIsMarkedByItsRegistration) {
    auto filed = file("unlined.eml",
                      mail("Record line lost", "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                           "--b\r\nContent-Type: text/plain; name=\"one.txt\"\r\n"
                           "Content-Disposition: attachment; filename=\"one.txt\"\r\n\r\none\r\n--b--\r\n"),
                      kSeparate);
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    // This filing's lines, the last in the journal: its two registrations and their records.
    const std::string journal = root_ + "/logs/filings", before = testsupport::readFile(journal);
    std::vector<std::string> lines;
    std::istringstream in(before);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    const std::string token = lines.back().substr(0, lines.back().find('\t'));
    std::vector<std::string> said;
    for (const std::string& line : lines)
        if (line.rfind(token + "\t", 0) == 0) said.push_back(line.substr(token.size() + 1));
    ASSERT_EQ(journalled(said, "registering ").size(), 2u) << before;
    const std::vector<std::string> records = journalled(said, "record ");
    ASSERT_EQ(records.size(), 2u) << before;
    // Made up: a filing that meant one attachment more and was killed before the second record's line.
    std::string killed;
    for (const std::string& line : said)
        if (line.rfind("plan ", 0) != 0 && line != "done" && line != "record " + records[1])
            killed += "1-1-unlined\t" + line + "\n";
    testsupport::writeFile(journal, before + "1-1-unlined\tplan records 3 cross-references 2\n" + killed);
    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "400";
    const std::string listing =
        testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
    testsupport::writeFile(journal, before);
    const std::string mark = "it meant 3 record(s) and 2 cross-reference(s), 2 and 1 are there";
    std::size_t marks = 0;
    for (std::size_t at = 0; (at = listing.find(mark, at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(marks, 2u) << listing;  // the two records' rows, and no others
}

// Each mark of the listing is true: a record the Office macro declared is matched to its item, an
// item stored without a declared state (a capture kept without a record) is no unfinished
// filing, and an item whose record was removed says so.
TEST_F(Host, TheListingsMarksAreTrue) {
    const std::string macro = dir_->file("macro"), bin = testsupport::programPath("ombreyhost");
    std::filesystem::create_directories(macro);
    testsupport::writeFile(macro + "/report.xls", "cells");
    testsupport::ProcessOptions o = options_;
    o.env["OMBREY_ADMIN_PASSWORD"] = testsupport::TestRepository::password("pvoadmin");
    ASSERT_EQ(
        testsupport::runProcess(
            {bin, "--steps", "store", "--server", "LIBSRV", "--admin-user", "pvoadmin", "--credentials", macro}, o)
            .exitCode,
        0);
    o.env["OMBREY_PASSWORD"] = testsupport::TestRepository::password("JOE");
    o.env["OMBREY_RECORDS_PASSWORD"] = "joepw";
    auto macroRun = testsupport::runProcess({bin,
                                             "--steps",
                                             "create,update",
                                             "--server",
                                             "LIBSRV",
                                             "--user",
                                             "JOE",
                                             "--item-type",
                                             "PvoDocument",
                                             "--records-user",
                                             "JOE",
                                             "--name",
                                             "Budget",
                                             "--title",
                                             "Budget 2004",
                                             "--application",
                                             "Excel",
                                             "--file",
                                             macro + "/report.xls",
                                             "--record",
                                             "1001",
                                             "--records-url",
                                             engineUrl_,
                                             "--record-host",
                                             "1",
                                             "--records-datasource",
                                             "QMTDB",
                                             "--credentials",
                                             macro},
                                            o);
    ASSERT_EQ(macroRun.exitCode, 0) << macroRun.out << macroRun.err;

    auto filed = file("removed.eml", mail("Its record removed", "Content-Type: text/plain\r\n", "body\r\n"), kSingle);
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    const std::size_t ids = filed.out.find("\tyes\t1::");
    ASSERT_NE(ids, std::string::npos) << filed.out;
    const int removed = std::stoi(filed.out.substr(ids + 8));
    for (const char* name : {"PVOROOT", "RZ_DATASOURCES", "PVO_KEY_FILE", "XDG_CONFIG_HOME"})
        ::setenv(name, options_.env.at(name)->c_str(), 1);
    {
        // The records server's administrator removes the record behind the filing's back.
        Qvrinterfaces records(engineUrl_);
        records.integrationLogin("administrator", "adminpw", "QMTDB", "", "en");
        records.deleteFilePlanComponent(removed, 3);
        records.logout();
        RzDatastoreJop admin;
        admin.connect(RzString("SRVA"), RzString("pvoadmin"),
                      RzString(testsupport::TestRepository::password("pvoadmin")), RzString(""));
        std::unique_ptr<RzDDO> capture(admin.createDDO(RzString("PvoEmail"), RZ_KIND_ITEM));
        capture->setData(capture->dataId(RzString("FlPlnCmpntNm")), RzAny("A capture kept without a record"));
        capture->add();
    }
    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "400";
    const std::string listing =
        testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
    EXPECT_EQ(listing.find("UNFINISHED"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ITS RECORD " + std::to_string(removed) + " WAS REMOVED"), std::string::npos) << listing;
    EXPECT_NE(listing.find("  no   -     A capture kept without a record"), std::string::npos) << listing;
}

// The records engine killed in the middle of a filing: the records the rollback could not remove
// are said, journalled as left (not undone) and marked by the listing, and the next start of the
// installation removes them once its engine answers.
TEST(KilledEngine, RecordsAnUndoneFilingLeftAreSaidMarkedAndRemovedAtTheNextStart) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    auto up = testsupport::runProcess({setup, "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    testsupport::ProcessOptions options;
    testsupport::useInstallation(up.out, options);
    const std::string message = dir.file("mail.eml"), first = dir.file("first.txt"), fifo = dir.file("second.pdf"),
                      answers = dir.file("answers.json"), journal = root + "/logs/filings";
    testsupport::writeFile(message, mail("Engine killed", "Content-Type: text/plain\r\n", "body\r\n"));
    testsupport::writeFile(first, "the first attachment");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testsupport::writeFile(answers, R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
        {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true},
        {"dialog": "MessageBox", "press": "OK", "repeat": true}])");
    const testsupport::TraceLog trace;  // the filing's, a child of this process
    const pid_t filing = ::fork();
    if (filing == 0) {
        // The second attachment is a pipe: storing it waits until the engine is dead.
        for (const auto& [name, value] : options.env)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
        ::setenv("PVO_UI_ANSWERS", answers.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string server = "SRVA", user = "JOE", password = testsupport::TestRepository::password("JOE");
        char *s = server.data(), *u = user.data(), *p = password.data();
        std::string from = "Ann", empty, subject = "Engine killed", list = first + ";" + fifo, whole = message;
        const int rc = File(false, nullptr, nullptr, from.data(), empty.data(), empty.data(), empty.data(),
                            empty.data(), subject.data(), whole.data(), whole.data(), list.data(), 2, &s, &u, &p);
        ::_exit(rc == -1 ? 0 : 1);
    }
    for (int i = 0; i < 600 && journalled(journalOf(journal, filing), "record ").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> records = journalled(journalOf(journal, filing), "record ");
    const pid_t engine = static_cast<pid_t>(std::atol(testsupport::readFile(root + "/engine.pid").c_str()));
    ASSERT_GT(engine, 1);
    ::kill(engine, SIGKILL);
    for (int i = 0; i < 400 && ::kill(engine, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        const int writer = ::open(fifo.c_str(), O_WRONLY);  // the filing goes on, without its engine
        if (writer >= 0) {
            // A reader that has gone already (the filing ended on its own) is no failure of this test.
            const auto was = std::signal(SIGPIPE, SIG_IGN);
            EXPECT_TRUE(::write(writer, "late", 4) == 4 || errno == EPIPE);
            std::signal(SIGPIPE, was);
            ::close(writer);
        }
    }
    int status = 0;
    ::waitpid(filing, &status, 0);
    ASSERT_EQ(records.size(), 2u) << testsupport::readFile(journal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "File did not fail: " << status;

    // Told as it is: not undone but left, in the user's message and in the journal.
    const std::string ids = records[0] + " " + records[1];
    std::vector<std::string> said = journalOf(journal, filing);
    EXPECT_EQ(journalled(said, "left "), std::vector<std::string>{ids});
    EXPECT_TRUE(journalled(said, "undone").empty());
    const std::string traced = trace.text();
    EXPECT_NE(traced.find("2 record(s) could not be removed from the records server: " + ids), std::string::npos)
        << traced;
    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "400";
    const std::string mark = "LEFT BY AN UNFINISHED FILING: it meant 3 record(s) and 2 cross-reference(s), 2 and 0";
    EXPECT_NE(testsupport::runProcess({setup, "list", "--root", root}, wide).out.find(mark), std::string::npos);

    // The next start of the installation has an engine again, and removes them.
    auto again = testsupport::runProcess({setup, "up", "--root", root});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    said = journalOf(journal, filing);
    EXPECT_EQ(journalled(said, "removed "), (std::vector<std::string>{records[0], records[1]}));
    EXPECT_EQ(said.back(), "undone");
    const std::string listing = testsupport::runProcess({setup, "list", "--root", root}, wide).out;
    EXPECT_EQ(listing.find("it meant"), std::string::npos) << listing;
    for (const std::string& id : records) EXPECT_EQ(listing.find("\n" + id + " "), std::string::npos) << listing;
    testsupport::runProcess({setup, "down", "--root", root});
}

// A filing asked to stop (SIGTERM, SIGINT) while its engine holds the mail's registration: the
// filing undoes what it made, as for a failure, and the program then ends by the signal.
TEST(StoppedFiling, AStopAskedForIsUndoneAsAFailureIs) {
    testsupport::TempDir dir;
    testsupport::RecordsEngine engine;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    auto up = testsupport::runProcess({setup, "up", "--root", root, "--engine", engine.baseUrl()});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    testsupport::ProcessOptions options;
    testsupport::useInstallation(up.out, options);
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["PVO_UI_ANSWERS"] = dir.file("answers.json");
    options.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
    testsupport::writeFile(dir.file("answers.json"), kSeparate);
    const std::string message = dir.file("stopped.eml"), journal = root + "/logs/filings";
    testsupport::writeFile(message, mail("Stopped midway", "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                                         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                                         "--b\r\nContent-Type: text/plain; name=\"one.txt\"\r\n"
                                         "Content-Disposition: attachment; filename=\"one.txt\"\r\n\r\none\r\n"
                                         "--b--\r\n"));
    const auto records = [&] { return engine.query("SELECT count(*) FROM component").at(0).at(0); };
    const std::string before = records();
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string errors = dir.file("stderr-" + std::to_string(sig));
        engine.clearLog();
        // The mail's record is registered, and its answer held until the stop is under way.
        engine.injectDelay("addFilePlanComponent", 120000);
        const pid_t filing = startHost(message, options, errors);
        for (int i = 0; i < 600 && engine.requests("addFilePlanComponent").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool held = !engine.requests("addFilePlanComponent").empty();
        ::kill(filing, sig);
        auto stopping = [&] {
            return testsupport::exists(errors) && testsupport::readFile(errors).find("stopping") != std::string::npos;
        };
        for (int i = 0; i < 400 && !stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.clearInjections();
        int status = 0;
        ::waitpid(filing, &status, 0);
        ASSERT_TRUE(held);
        EXPECT_TRUE(stopping()) << testsupport::readFile(errors);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // Nothing of it stays: no item, no record, and the journal calls it undone.
        EXPECT_EQ(records(), before);
        const std::vector<std::string> said = journalOf(journal, filing);
        ASSERT_GE(said.size(), 2u) << testsupport::readFile(journal);
        EXPECT_EQ(journalled(said, "record ").size(), 1u) << testsupport::readFile(journal);
        EXPECT_EQ(said.back(), "undone") << testsupport::readFile(journal);
        testsupport::ProcessOptions wide;
        wide.env["COLUMNS"] = "400";
        const std::string listing = testsupport::runProcess({setup, "list", "--root", root}, wide).out;
        EXPECT_EQ(listing.find("Stopped midway"), std::string::npos) << listing;
    }
}

// The folders in `dir` whose names start so.
std::vector<std::string> foldersOf(const std::string& dir, const std::string& start) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(start, 0) == 0) out.push_back(e.path().string());
    return out;
}

// A filing asked to stop removes the mail's files; the next start removes those that killed
// filings left, and only those.
TEST_F(Host, AStoppedFilingRemovesItsFilesAndTheNextStartThoseOfKilledOnes) {
    testsupport::TempDir tmp;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string left = tmp.file("sorvellhost-" + std::to_string(gone) + "-a1b2c3"),
                      living = tmp.file("sorvellhost-" + std::to_string(::getpid()) + "-d4e5f6");
    std::filesystem::create_directories(left + "/1");
    testsupport::writeFile(left + "/message.eml", "left");
    std::filesystem::create_directories(living);

    const std::string path = dir_->file("stopped.eml");
    testsupport::writeFile(path, mail("Stopped", "Content-Type: text/plain\r\n", "body\r\n"));
    // Without a password the logon prompt comes up, and its answer file is a pipe nobody writes:
    // the filing waits there, its files made, until it is stopped.
    const std::string answers = tmp.file("answers.fifo");
    EXPECT_EQ(::mkfifo(answers.c_str(), 0600), 0);
    testsupport::ProcessOptions o = options_;
    o.env["SORVELL_PASSWORD"] = std::nullopt;
    o.env["PVO_UI_ANSWERS"] = answers;
    o.env["TMPDIR"] = tmp.path();
    const pid_t filing = startHost(path, o);
    const std::string mine = "sorvellhost-" + std::to_string(filing) + "-";
    for (int i = 0; i < 400 && !(foldersOf(tmp.path(), mine).size() == 1 &&
                                 testsupport::exists(foldersOf(tmp.path(), mine)[0] + "/message.eml"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool made = foldersOf(tmp.path(), mine).size() == 1;
    ::kill(filing, SIGTERM);
    int status = 0;
    ::waitpid(filing, &status, 0);
    ASSERT_TRUE(made) << "no folder of the filing in " << tmp.path();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(foldersOf(tmp.path(), mine).empty());
    EXPECT_FALSE(testsupport::exists(left));
    EXPECT_TRUE(testsupport::exists(living));
}

// Offscreen without an answer file nobody can choose the filing mode: the dialog is refused at
// once, the filing fails and nothing of it is left.
TEST_F(Host, AFilingModeNobodyCanChooseIsRefusedAtOnce) {
    const std::string path = dir_->file("unseen.eml");
    testsupport::writeFile(path, mail("Nobody chose", "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                                      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\nContent-Type: "
                                      "application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n"
                                      "pdf\r\n--b--\r\n"));
    testsupport::ProcessOptions o = options_, wide;
    o.env["PVO_UI_ANSWERS"] = std::nullopt;
    wide.env["COLUMNS"] = "400";
    auto list = [&] {
        return testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
    };
    const std::string before = list();
    auto filed = testsupport::runProcess(
        {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", path}, o);
    EXPECT_EQ(filed.exitCode, 1) << filed.out << filed.err;
    EXPECT_NE(filed.err.find("pvo-ui: the dialog \"OxbyEmailModeDlg\" cannot be answered (QT_QPA_PLATFORM=offscreen"),
              std::string::npos)
        << filed.err;
    EXPECT_EQ(list(), before);
}

// A platform that cannot be opened (xcb or wayland with no display answering) is told as
// such and fails the filing; Qt is never asked for it, since it would end the process.
TEST_F(Host, APlatformWithoutItsDisplayFailsWithAMessage) {
    const std::string path = dir_->file("nodisplay.eml");
    testsupport::writeFile(path, mail("No display", "", "body\r\n"));
    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "400";
    auto list = [&] {
        return testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root_}, wide).out;
    };
    const std::string before = list();
    const struct {
        const char* platform;
        const char* display;
    } cases[] = {{"xcb", nullptr}, {"xcb", ":97"}, {"wayland", nullptr}, {"wayland;xcb", ":97"}};
    for (const auto& c : cases) {
        testsupport::ProcessOptions o = options_;
        o.env["PVO_UI_ANSWERS"] = std::nullopt;
        o.env["QT_QPA_PLATFORM"] = c.platform;
        o.env["DISPLAY"] = c.display != nullptr ? std::optional<std::string>(c.display) : std::nullopt;
        o.env["WAYLAND_DISPLAY"] = std::nullopt;
        auto filed = testsupport::runProcess(
            {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", path}, o);
        EXPECT_EQ(filed.exitCode, 1) << c.platform << "\n" << filed.out << filed.err;
        EXPECT_NE(filed.err.find(std::string("pvo-ui: a dialog cannot be shown: the platform QT_QPA_PLATFORM=") +
                                 c.platform + " cannot be opened"),
                  std::string::npos)
            << filed.err;
    }
    EXPECT_EQ(list(), before);
}

}  // namespace
