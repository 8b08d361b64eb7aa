/*
 * Prepares this process and a data source for runs of the records road, and reads back what they
 * stored. RoadHome works through environment variables, which hold for the whole process, while
 * roadConfig() only fills a structure that storeRoadConfig() then writes over an administrator
 * connection. Both that connection and the one of adminItems() take the password from the samples
 * set-up file, so the data source has to know pvoadmin by the same password.
 */
#include "testsupport/recordsroad.h"

#include <cstdlib>

#include "platform/connector/rz.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "platform/ui/unattended.h"
#include "testsupport/repository.h"

namespace testsupport {

RoadHome::RoadHome(const std::string& settings) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (settings.empty() ? path() : file(settings)).c_str(), 1);
    ::setenv("PVO_KEY_FILE", file("pvo.key").c_str(), 1);
    pvocrypto::createKeyFile(file("pvo.key"));
}

// This body runs before the TempDir base removes the folder, so the variable is gone before the
// file it names.
RoadHome::~RoadHome() { ::unsetenv("PVO_UI_ANSWERS"); }

void RoadHome::answer(const std::vector<std::string>& answers) const {
    std::string json = "[";
    // The answers go in as they are, so each must already be valid JSON. Two answers a and b give
    // "[a,", a line break and "b]"; no answers give "[]".
    for (std::size_t i = 0; i < answers.size(); ++i) json += (i ? ",\n" : "") + answers[i];
    writeFile(file("answers.json"), json + "]");
    ::setenv("PVO_UI_ANSWERS", file("answers.json").c_str(), 1);
    // The restart comes last, when the file is written and the variable names it.
    pvo::ui::unattended::restart();
}

OxbycfgInfo_t roadConfig(const RecordsEngine& engine) {
    OxbycfgInfo_t c;
    c.LibSer = "LIBSRV";
    c.MolHost = "LIBSRV";
    c.MolDB = "QMTDB";
    c.MolPwd = "adminpw";
    c.MolURL = RzString(engine.baseUrl());
    c.MolSURL = RzString(engine.baseUrl());
    c.HostID = 1;
    c.HostPW = "hostpw1";
    c.Outlook = "PvoEmail";
    c.PvoPwd = RzString(TestRepository::password("pvoadmin"));
    return c;
}

bool storeRoadConfig(const OxbycfgInfo_t& config, const std::string& dataSource) {
    try {
        RzDatastoreJop admin;
        admin.connect(RzString(dataSource), "pvoadmin", RzString(TestRepository::password("pvoadmin")), "");
        OxbycfgInfo_t c = config;
        // A refusal shows either as a nonzero result or as an RzException, and both become false.
        // The std::runtime_error of an unreadable set-up file is not caught here.
        return SetOxbycfgInfo(&admin, c) == 0;
    } catch (const RzException&) {
        return false;
    }
}

void recentFolder(const std::string& folderId) {
    // The folder id is the first of five comma-separated fields: "601" is stored as "601,0,0,0,0".
    pvo::registry::Key("PVO Records/PVO").set("Quessel", "MRUFPC_LIBSRV", folderId + ",0,0,0,0");
}

std::vector<std::vector<std::string>> adminItems(const char* itemType, std::initializer_list<const char*> attributes) {
    RzDatastoreJop admin;
    admin.connect("SRVA", "pvoadmin", RzString(TestRepository::password("pvoadmin")), "");
    const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                                RzNVPair("RETRIEVE_OPTION", RzAny(RZ_RETRIEVE_ATTRIBUTES)), RzNVPair("End")};
    RzAny result = admin.evaluate(itemType, RZ_QUERY_PATH, options);
    std::vector<std::vector<std::string>> out;
    rzCollection& list = result.asCollection();
    // Collection positions count from 1, so the last one equals count().
    for (std::int32_t i = 1; i <= list.count(); ++i) {
        auto* ddo = static_cast<RzDDO*>(list.elementAt(i));
        ddo->retrieve();
        std::vector<std::string> row;
        for (const char* a : attributes) {
            // An id of 0 means that the item lacks the attribute. It still gets an empty string,
            // so that column i of each row belongs to attribute i.
            std::int16_t id = ddo->dataId(RzString("ATTR"), RzString(a));
            RzAny v = id ? ddo->getData(id) : RzAny();
            row.push_back(v.isNull() ? "" : v.asString().str());
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace testsupport
