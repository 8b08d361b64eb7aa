// gwsample: makes the sample groupware database in a stand-in home, so that the exporter,
// the importer and the document chain can be tried on it.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/cli.h"
#include "platform/installed.h"
#include "samples/groupware/sample.h"

namespace {

const char kUsage[] =
    "Usage: gwsample [--description FILE] HOME\n"
    "Builds the sample groupware database in the stand-in home HOME (made when missing,\n"
    "with a zephrin.ini of its own), replacing an earlier build of it.\n"
    "\n"
    "  --description FILE    build this description (default: the sample's own, under\n"
    "                        share/pvo/samples/groupware beside an installed copy)\n"
    "  --progress            report the blocks built on standard error (the default when\n"
    "                        it is a terminal)\n"
    "  -h, --help            show this text\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the build failed, 2 for a wrong command line.\n";

int usage(const std::string& message) { return pvo::cli::usageError("gwsample", message); }

// An installed gwsample builds the description installed beside it, a build tree's the source tree's.
std::string defaultDescription() {
    // An empty path means that no installed description was found.
    const std::filesystem::path installed = pvo::installed::data("samples/groupware/sample.gws");
    return installed.empty() ? gwsample::descriptionFile() : installed.string();
}

bool isFile(const std::string& path) {
    // A missing path, one that cannot be examined and a folder all give false; a link is followed
    // to its target.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    pvo::cli::Line line;
    if (!pvo::cli::parse("gwsample", argc, argv, {{"description", true}, {"progress"}}, line)) return 2;
    // Answered before the operands are checked, so --help and --version work without a HOME.
    if (pvo::cli::answered(line, "gwsample", kUsage)) return 0;
    if (line.operands.size() > 1) return usage("too many arguments");
    const std::string description = line.value("description", defaultDescription());
    const std::string home = line.operands.empty() ? std::string() : line.operands[0];
    // An empty HOME argument is treated like a missing one.
    if (home.empty()) return usage("no home folder given");
    // mkdir makes just the last folder, so its parent must exist. A home that is already there is
    // accepted and keeps its permissions.
    if (::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "gwsample: cannot make %s: %s\n", home.c_str(), std::strerror(errno));
        return 1;
    }
    std::string settings = home + "/zephrin.ini";
    // Settings already in the home are left as they are; a rebuild replaces the database but not
    // this file.
    if (!isFile(settings)) {
        std::ofstream out(settings);
        out << "UserName=Ann Lee/Acme\nTimeZone=UTC\n";
        // A failed open or write leaves the stream in a failed state, so this one test after the
        // flush catches both.
        if (!out.flush()) {
            std::fprintf(stderr, "gwsample: cannot write %s\n", settings.c_str());
            return 1;
        }
    }
    try {
        const pvo::cli::ProgressChoice choice;
        // Declared outside the condition because the callback holds a reference to it, and it must
        // live until build() has returned.
        pvo::cli::Progress shown("gwsample", "blocks", choice.terminal);
        // Stays empty when progress is not wanted, and build() is then given a callback without a
        // target.
        std::function<void(std::uint32_t, std::uint32_t)> progress;
        if (choice.shown(line.has("progress"), false))
            progress = [&shown](std::uint32_t done, std::uint32_t total) { shown.show(done, total); };
        gwsample::Sample sample = gwsample::build(home, description, true, progress);
        // Reached when build() has returned normally; a failure thrown as a std::exception goes to
        // the handler below and ends with status 1.
        std::printf("gwsample: built %s in %s (%zu notes)\n", sample.path.c_str(), home.c_str(), sample.notes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gwsample: %s\n", e.what());
        return 1;
    }
    return 0;
}
