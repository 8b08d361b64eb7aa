// Imports that meet another process, that are killed halfway or whose save fails: what
// each leaves of the database it was writing or replacing.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/dbholder.h"
#include "testsupport/tempdir.h"
#include "toolkit/importer/tests/designfixture.h"

namespace {

const char kLogoPicture[] = "<gif>R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=</gif>";

// A database file of a shared field, an image resource and some documents.
std::string databaseFile(const std::string& version, int documents) {
    std::string xml = std::string("<database ") + kNs + " title='Kept " + version + "'>" +
                      "<sharedfield name='Owner' comment='" + version +
                      "'><field name='Owner' type='text' kind='editable'/></sharedfield>" +
                      "<imageresource name='Logo' comment='" + version + "'>" + kLogoPicture + "</imageresource>";
    for (int i = 0; i < documents; ++i)
        xml += "<document form='Memo'><item name='Subject'><text>" + version + " " + std::to_string(i) +
               "</text></item></document>";
    return xml + "</database>";
}

class InterruptedImport : public DesignImport {
protected:
    void SetUp() override {
        DesignImport::SetUp();
        db_.Close();
    }

    std::string file(const char* name) const { return home_.path() + "/" + name; }

    // Starts the import in a child process, which calls atUnit after each unit it imported
    // (with the count so far) and ends as the import ends.
    pid_t startImport(const char* path, const std::string& xml, PymImportOptions options,
                      std::function<void(std::uint32_t)> atUnit = nullptr) {
        pid_t child = ::fork();
        if (child != 0) return child;
        int code = 0;
        try {
            PymImporter importer(session_);
            importer.setImportOptions(options);
            if (atUnit)
                importer.setProgressHandler(
                    [](void* data, std::uint32_t done, std::uint32_t) {
                        (*static_cast<std::function<void(std::uint32_t)>*>(data))(done);
                    },
                    &atUnit);
            PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
            importer.importPym(in, PymDatabase(PymString(""), PymString(path)));
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }

    // The child's exit status, or 128 plus the signal that ended it.
    static int endOf(pid_t child) {
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    // The comments of the shared field and the image resource, and the documents' count.
    std::string contentOf(const char* path) {
        std::string xml = exportOf(path, 0x7FFF);
        auto commentOf = [&](const char* element) {
            std::size_t at = xml.find(element);
            if (at == std::string::npos) return std::string("none");
            std::size_t c = xml.find("comment='", at);
            return c == std::string::npos ? std::string("?") : xml.substr(c + 9, xml.find('\'', c + 9) - c - 9);
        };
        return "field " + commentOf("<sharedfield ") + ", image " + commentOf("<imageresource ") + ", " +
               std::to_string(count(xml, "<document ")) + " documents";
    }

    std::vector<std::string> besideFiles() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
            std::string name = entry.path().filename().string();
            if (name.find(".import-") != std::string::npos) out.push_back(name);
        }
        return out;
    }

    // Every file of the two test databases but the one that should stay, kept.hzf: what the
    // importer built, and what the store made it under, with their journals.
    std::vector<std::string> leftFiles() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
            std::string name = entry.path().filename().string();
            if (name != "kept.hzf" && (name.rfind("kept.hzf", 0) == 0 || name.rfind("fresh.hzf", 0) == 0))
                out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // A child that runs the import with signal raised at the nth call of the store's role.
    pid_t startRaisingImport(const char* path, const std::string& xml, PymImportOptions options, const char* role,
                             std::uint32_t nth, int signal) {
        pid_t child = ::fork();
        if (child != 0) return child;
        zphTestRaiseAt(role, nth, signal);
        try {
            importInto(path, xml, options);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
};

}  // namespace

// A recreate is refused while another process holds the database, before anything is
// built; the database keeps its content, byte for byte, and nothing is left beside it.
TEST_F(InterruptedImport, ARecreateOfADatabaseAnotherProcessHoldsIsRefused) {
    importInto("kept.hzf", databaseFile("old", 3), recreate());
    const std::string before = testsupport::readFile(file("kept.hzf"));
    {
        testsupport::DatabaseHolder holder(home_.path(), "kept.hzf");
        EXPECT_EQ(failure([&] { importInto("kept.hzf", databaseFile("new", 1), recreate()); }),
                  "The database is in use by another process");
    }
    EXPECT_TRUE(testsupport::readFile(file("kept.hzf")) == before);
    EXPECT_EQ(besideFiles(), std::vector<std::string>{});
    EXPECT_EQ(contentOf("kept.hzf"), "field old, image old, 3 documents");
}

// From its start to the moment its own file takes the old one's place, a recreate keeps
// other processes off the old database: an export or a second import cannot open it.
TEST_F(InterruptedImport, ARecreateHoldsTheOldDatabaseUntilItReplacesIt) {
    importInto("kept.hzf", databaseFile("old", 3), recreate());
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t child = startImport("kept.hzf", databaseFile("new", 2), recreate(), [&](std::uint32_t done) {
        char c = 'r';
        if (done == 1 && (::write(toParent[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1)) ::_exit(3);
    });
    ASSERT_GE(child, 0);
    ::close(toParent[1]);
    ::close(toChild[0]);
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    // The child is halfway: the old database is kept from this process.
    ZDBHANDLE db = 0;
    ZSTATUS seen = zphDbOpen("kept.hzf", &db);
    if (seen == 0) zphDbClose(db);
    EXPECT_EQ(::write(toChild[1], &c, 1), 1);
    ::close(toChild[1]);
    ::close(toParent[0]);
    EXPECT_EQ(endOf(child), 0);
    EXPECT_EQ(seen, ZERR_DB_IN_USE);
    EXPECT_EQ(contentOf("kept.hzf"), "field new, image new, 2 documents");
}

// Image resources and shared fields are made anew over the old one of their name. A run
// killed after the new one was stored without commit loses the new one, never the old:
// the old one goes in the same transaction as the new one's save.
TEST_F(InterruptedImport, AKilledImportKeepsTheDesignElementsItWasReplacing) {
    importInto("kept.hzf", databaseFile("old", 3), recreate());
    PymImportOptions over = replaceOnly();
    over.setDocumentsOption(PYMIMPORTOPTION_CREATE);
    // Killed once the image resource, the unit after the shared field, is stored.
    pid_t child = startImport("kept.hzf", databaseFile("new", 2), over, [](std::uint32_t done) {
        if (done == 2) ::raise(SIGKILL);
    });
    EXPECT_EQ(endOf(child), 128 + SIGKILL);
    EXPECT_EQ(contentOf("kept.hzf"), "field old, image old, 3 documents");
}

// A save that fails leaves the old one of the name in place too, while what the run
// stored before the failure stays.
TEST_F(InterruptedImport, AFailedSaveKeepsTheDesignElementItWasReplacing) {
    struct Case {
        const char* what;
        std::uint32_t failingUpdate;  // the shared field is stored first, the image resource next
        const char* left;
    };
    for (const Case& c : {Case{"shared field", 1, "field old, image old, 3 documents"},
                          Case{"image resource", 2, "field new, image old, 3 documents"}}) {
        SCOPED_TRACE(c.what);
        importInto("kept.hzf", databaseFile("old", 3), recreate());
        PymImportOptions over = replaceOnly();
        over.setDocumentsOption(PYMIMPORTOPTION_CREATE);
        zphTestInjectStatus("zphNoteUpdate", c.failingUpdate, ZERR_DISK);
        EXPECT_NE(failure([&] { importInto("kept.hzf", databaseFile("new", 2), over); }), "no failure");
        zphTestReset();
        EXPECT_EQ(contentOf("kept.hzf"), c.left);
    }
}

// An import that SIGINT or SIGTERM ends removes the database it was building: beside an
// old one (which stays as it was) or where there was none.
TEST_F(InterruptedImport, AnInterruptedImportRemovesTheDatabaseItWasBuilding) {
    importInto("kept.hzf", databaseFile("old", 3), recreate());
    PymImportOptions missing = recreate();
    missing.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    struct Case {
        const char* path;
        PymImportOptions options;
        int signal;
    };
    for (const Case& c : {Case{"kept.hzf", recreate(), SIGINT}, Case{"kept.hzf", recreate(), SIGTERM},
                          Case{"fresh.hzf", missing, SIGINT}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.signal));
        int signal = c.signal;
        pid_t child = startImport(c.path, databaseFile("new", 2), c.options, [signal](std::uint32_t done) {
            if (done == 1) ::raise(signal);
        });
        EXPECT_EQ(endOf(child), 128 + c.signal);
        EXPECT_EQ(besideFiles(), std::vector<std::string>{});
        EXPECT_FALSE(testsupport::exists(file("fresh.hzf")));
        EXPECT_EQ(contentOf("kept.hzf"), "field old, image old, 3 documents");
    }
}

// What a killed run left goes at the next import of that database, once the process that
// built it no longer runs: a recreate's database beside the old one, and the files the
// store was making either under, with their journals.
TEST_F(InterruptedImport, TheNextImportRemovesWhatAKilledRunLeft) {
    importInto("kept.hzf", databaseFile("old", 3), recreate());
    PymImportOptions missing = recreate();
    missing.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    struct Case {
        const char* what;
        const char* path;
        PymImportOptions options;
        const char* next;  // the content after the next import into the same path
    };
    for (const Case& c : {Case{"recreate killed after a unit", "kept.hzf", recreate(), "4 documents"},
                          Case{"recreate killed as the store makes it", "kept.hzf", recreate(), "5 documents"},
                          Case{"create killed as the store makes it", "fresh.hzf", missing, "1 documents"}}) {
        SCOPED_TRACE(c.what);
        const bool afterUnit = std::string(c.what).find("unit") != std::string::npos;
        pid_t child = afterUnit
                          ? startImport(c.path, databaseFile("new", 2), c.options,
                                        [](std::uint32_t done) {
                                            if (done == 1) ::raise(SIGKILL);
                                        })
                          : startRaisingImport(c.path, databaseFile("new", 2), c.options, "zphStoreWrite", 1, SIGKILL);
        EXPECT_EQ(endOf(child), 128 + SIGKILL);
        ASSERT_NE(leftFiles(), std::vector<std::string>{});
        // Into the old database a run that makes none removes them too.
        const bool kept = c.path == std::string("kept.hzf");
        ASSERT_EQ(failure([&] { importInto(c.path, databaseFile("next", 1), kept ? replaceOnly() : missing); }),
                  "no failure");
        EXPECT_EQ(leftFiles(), kept ? std::vector<std::string>{} : std::vector<std::string>{"fresh.hzf"});
        EXPECT_EQ(contentOf(c.path), std::string("field next, image next, ") + c.next);
    }
}

// The progress counts every unit the import stores, the shared fields read before the
// rest among them, whatever their place in the file.
TEST_F(InterruptedImport, TheProgressCountsTheSharedFields) {
    std::string late = databaseFile("old", 2);
    const std::string field =
        late.substr(late.find("<sharedfield "), late.find("</sharedfield>") + 14 - late.find("<sharedfield "));
    late.erase(late.find(field), field.size());
    late.insert(late.rfind("</database>"), field);
    for (const std::string& xml : {databaseFile("old", 2), late}) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
        PymImporter importer(session_);
        importer.setImportOptions(recreate());
        importer.setProgressHandler(
            [](void* data, std::uint32_t done, std::uint32_t total) {
                static_cast<std::vector<std::pair<std::uint32_t, std::uint32_t>>*>(data)->push_back({done, total});
            },
            &seen);
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        importer.importPym(in, PymDatabase(PymString(""), PymString("counted.hzf")));
        EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    }
}

// A progress handler that imports with the importer it is called from is refused at once,
// and the import it was called from keeps its database and brings in every unit.
TEST_F(InterruptedImport, AnImportFromItsOwnProgressHandlerIsRefused) {
    const std::string xml = databaseFile("old", 3);
    struct Inner {
        PymImporter* importer;
        const std::string* xml;
        std::string refusal = "not called";
    };
    PymImporter importer(session_);
    importer.setImportOptions(recreate());
    Inner inner{&importer, &xml};
    importer.setProgressHandler(
        [](void* data, std::uint32_t done, std::uint32_t) {
            auto* in = static_cast<Inner*>(data);
            if (done != 1) return;
            PymInputStream nested(const_cast<char*>(in->xml->data()), static_cast<std::uint32_t>(in->xml->size()));
            try {
                in->importer->importPym(nested, PymDatabase(PymString(""), PymString("inner.hzf")));
                in->refusal = "imported";
            } catch (const PymImportException& failure) {
                in->refusal = failure.getMessage().getNativeString();
            }
        },
        &inner);
    PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
    importer.importPym(in, PymDatabase(PymString(""), PymString("outer.hzf")));
    EXPECT_EQ(inner.refusal, "Invalid function parameter: the importer is busy");
    EXPECT_EQ(contentOf("outer.hzf"), "field old, image old, 3 documents");
    EXPECT_FALSE(std::filesystem::exists(file("inner.hzf")));
}

// A view or folder made anew over the old one of its title: the old one stays until the new
// one is saved whole, whether a column value or the save itself fails, and no other view is
// left behind; a run that succeeds leaves the new one alone under the title.
TEST_F(InterruptedImport, ACreatedViewKeepsTheOldOneUntilItIsSaved) {
    auto database = [](const char* kind, const char* comment, const char* column) {
        return std::string("<database ") + kNs + "><" + kind + " name='Orders' comment='" + comment + "'>" + column +
               "</" + kind + "></database>";
    };
    auto viewsIn = [&](const char* path) {
        std::string xml = exportOf(path, ZNOTE_CLASS_VIEW), out;
        static const std::regex view("<(view|folder) [^>]*?name='([^']*)'[^>]*? comment='([^']*)'");
        for (std::sregex_iterator m(xml.begin(), xml.end(), view), end; m != end; ++m)
            out += (*m)[1].str() + " " + (*m)[2].str() + ": " + (*m)[3].str() + "; ";
        return out;
    };
    PymImportOptions create = replaceOnly();
    create.setDesignOption(PYMIMPORTOPTION_CREATE);
    for (const char* kind : {"view", "folder"}) {
        SCOPED_TRACE(kind);
        const std::string kept = std::string(kind) + " Orders: old; ";
        importInto("kept.hzf", database(kind, "old", "<column itemname='A'/>"), recreate());
        EXPECT_NE(failure([&] { importInto("kept.hzf", database(kind, "new", "<column width='0'/>"), create); }),
                  "no failure");
        EXPECT_EQ(viewsIn("kept.hzf"), kept);
        zphTestInjectStatus("zphNoteUpdate", 1, ZERR_DISK);
        EXPECT_NE(failure([&] { importInto("kept.hzf", database(kind, "new", "<column itemname='B'/>"), create); }),
                  "no failure");
        zphTestReset();
        EXPECT_EQ(viewsIn("kept.hzf"), kept);
        importInto("kept.hzf", database(kind, "new", "<column itemname='B'/>"), create);
        EXPECT_EQ(viewsIn("kept.hzf"), std::string(kind) + " Orders: new; ");
    }
}

// A signal that ends a run while its database is being made, before any unit, removes
// that file and the store's files beside it too: before the file is made (also a signal
// that came while the file was only read), while the store writes it under its temporary
// name, and as it is given its access control list.
TEST_F(InterruptedImport, ASignalWhileTheDatabaseIsMadeRemovesIt) {
    PymImportOptions missing = recreate();
    missing.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    for (const char* role : {"zphGetDataDirectory", "zphDbCreate", "zphStoreWrite", "zphAclCreate"})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            for (const char* path : {"kept.hzf", "fresh.hzf"}) {
                SCOPED_TRACE(std::string(role) + " " + path + " " + std::to_string(signal));
                // Each case from the same start, whatever the one before left.
                for (const std::string& left : leftFiles()) std::filesystem::remove(file(left.c_str()));
                importInto("kept.hzf", databaseFile("old", 3), recreate());
                pid_t child =
                    startRaisingImport(path, databaseFile("new", 2),
                                       path == std::string("kept.hzf") ? recreate() : missing, role, 1, signal);
                EXPECT_EQ(endOf(child), 128 + signal);
                EXPECT_EQ(leftFiles(), std::vector<std::string>{});
                EXPECT_EQ(contentOf("kept.hzf"), "field old, image old, 3 documents");
            }
}

// A run killed at any update while it makes a view anew over the old one of its title leaves
// the old one alone; a view a run of another kind (one whose updates are stored at once)
// left under the temporary title goes with the next run that imports a view, once that
// process no longer runs.
TEST_F(InterruptedImport, AKilledRunLeavesTheViewItWasReplacing) {
    auto database = [](const char* comment) {
        return std::string("<database ") + kNs + "><view name='Orders' comment='" + comment +
               "'><column itemname='A'/></view></database>";
    };
    auto views = [&] {
        std::string xml = exportOf("kept.hzf", ZNOTE_CLASS_VIEW), out;
        static const std::regex view("<view [^>]*?name='([^']*)'[^>]*? comment='([^']*)'");
        for (std::sregex_iterator m(xml.begin(), xml.end(), view), end; m != end; ++m)
            out += (*m)[1].str() + ": " + (*m)[2].str() + "; ";
        return out;
    };
    importInto("kept.hzf", database("old"), recreate());
    PymImportOptions create = replaceOnly();
    create.setDesignOption(PYMIMPORTOPTION_CREATE);
    int killed = 0;
    for (std::uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE("killed at update " + std::to_string(nth));
        pid_t child = ::fork();
        if (child == 0) {
            zphTestRaiseAt("zphNoteUpdate", nth, SIGKILL);
            try {
                importInto("kept.hzf", database("new"), create);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int end = endOf(child);
        if (end != 128 + SIGKILL) {
            EXPECT_EQ(end, 0);
            break;
        }
        ++killed;
        EXPECT_EQ(views(), "Orders: old; ");
        ASSERT_LT(nth, 50u);
    }
    EXPECT_GT(killed, 0);
    EXPECT_EQ(views(), "Orders: new; ");

    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(endOf(gone), 0);
    {
        VkDatabase db;
        open("kept.hzf", &db);
        VkViewFolder left;
        ASSERT_EQ(db.CreateView(text(("PymImporterTemporaryView " + std::to_string(gone)).c_str()), 0, &left), 0u);
        ASSERT_EQ(left.Save(0), 0u);
        left.Close();
        db.Close();
    }
    ASSERT_EQ(count(exportOf("kept.hzf", ZNOTE_CLASS_VIEW), "<view "), 2u);
    importInto("kept.hzf", database("next"), create);
    EXPECT_EQ(views(), "Orders: next; ");
    EXPECT_EQ(count(exportOf("kept.hzf", ZNOTE_CLASS_VIEW), "<view "), 1u);
}

namespace {

const char kTop[] = "AAAA0000000000000000000000000001";

// A parent, its response, a document linking to the parent, and one more document.
std::string linkedFile(const std::string& version) {
    auto document = [&](const char* unid, const std::string& subject, const std::string& attributes,
                        const std::string& more) {
        return "<document form='Memo'" + attributes + "><noteinfo unid='AAAA00000000000000000000000000" + unid +
               "'/><item name='Subject'><text>" + subject + " " + version + "</text></item>" + more + "</document>";
    };
    return std::string("<database ") + kNs + "><databaseinfo replicaid='0102030405060708'/>" +
           document("01", "top", "", "") +
           document("02", "child", std::string(" response='true' parent='") + kTop + "'", "") +
           document("03", "link", "",
                    std::string("<item name='Body'><richtext><par><doclink database='0102030405060708' document='") +
                        kTop + "'>top</doclink></par></richtext></item>") +
           document("04", "last", "", "") + "</database>";
}

}  // namespace

// A signal that ends an import into a database the run did not make waits for the unit
// being stored; the responses and links of what was stored then point at the notes the run
// made, whether the database is another replica or the file's own with documents created.
TEST_F(InterruptedImport, ASignaledImportIntoAnExistingDatabaseFixesUpItsLinks) {
    struct Case {
        const char* what;
        int signal;
        bool sameReplica;
    };
    for (const Case& c :
         {Case{"SIGTERM, another replica", SIGTERM, false}, Case{"SIGINT, another replica", SIGINT, false},
          Case{"SIGHUP, created over the source", SIGHUP, true}, Case{"SIGQUIT, another replica", SIGQUIT, false}}) {
        SCOPED_TRACE(c.what);
        PymImportOptions source = recreate();
        source.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
        if (c.sameReplica) importInto("kept.hzf", linkedFile("old"), source);
        else importInto("kept.hzf", databaseFile("old", 1), recreate());
        PymImportOptions into = replaceOnly();
        into.setDocumentsOption(c.sameReplica ? PYMIMPORTOPTION_CREATE : PYMIMPORTOPTION_REPLACE);
        int signal = c.signal;
        pid_t child = startImport("kept.hzf", linkedFile("new"), into, [signal](std::uint32_t done) {
            struct rlimit none {};
            ::setrlimit(RLIMIT_CORE, &none);
            if (done == 3) ::raise(signal);
        });
        EXPECT_EQ(endOf(child), 128 + c.signal);
        // The run stopped before its last document.
        const std::string xml = exportOf("kept.hzf", 0x7FFF);
        EXPECT_EQ(xml.find("last new"), std::string::npos);
        std::size_t at = xml.find("top new");
        ASSERT_NE(at, std::string::npos) << xml;
        at = xml.rfind("<noteinfo", at);
        const std::string made = xml.substr(xml.find("unid='", at) + 6, 32);
        EXPECT_NE(made, kTop);
        EXPECT_EQ(count(xml, "parent='" + made + "'"), 1u) << xml;
        EXPECT_EQ(count(xml, "document='" + made + "'"), 1u) << xml;
        // The originals keep theirs.
        EXPECT_EQ(count(xml, std::string("parent='") + kTop + "'"), c.sameReplica ? 1u : 0u) << xml;
    }
}
