#pragma once
// A user's installation of the records road, for the end-to-end tests and the benchmarks: a
// home folder with offscreen dialogs, its own settings and key file, answers for the dialogs,
// and the product configuration that points the repository's data source at a records engine.
//
//     testsupport::RoadHome home_;                    // a member: one home per test
//     ASSERT_TRUE(testsupport::storeRoadConfig(testsupport::roadConfig(engine)));
//     testsupport::recentFolder("601");               // the wizard files into this folder
//     home_.answer({R"({"dialog": "ProfilePage", "press": "Finish"})"});

#include <initializer_list>
#include <string>
#include <vector>

#include "repository/oxbycfg.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace testsupport {

class RoadHome : public TempDir {
public:
    // Sets QT_QPA_PLATFORM, XDG_CONFIG_HOME (the folder `settings` below the home, or the home
    // itself) and PVO_KEY_FILE (a new key file in the home) for this process.
    explicit RoadHome(const std::string& settings = "");
    ~RoadHome();  // PVO_UI_ANSWERS unset

    // Points PVO_UI_ANSWERS at a file of these answers (one JSON object per dialog) and starts
    // the answering anew.
    void answer(const std::vector<std::string>& answers) const;
};

// The configuration that makes host 1 "LIBSRV" of the engine's seed the records server, with
// the mail item type and the seed's and the repository samples' passwords.
OxbycfgInfo_t roadConfig(const RecordsEngine& engine);
// Stores it in a data source as the repository administrator; false when that fails.
bool storeRoadConfig(const OxbycfgInfo_t& config, const std::string& dataSource = "SRVA");
// Makes a folder of the engine the wizard's first choice for host LIBSRV (a setting of the home).
void recentFolder(const std::string& folderId);
// The items of one item type (for example "/PvoEmail") as the repository administrator of data
// source SRVA sees them: per item the named attributes, "" where the item has none.
std::vector<std::vector<std::string>> adminItems(const char* itemType, std::initializer_list<const char*> attributes);

}  // namespace testsupport
