// rastel: the administrator's program that configures an installation.
#include <cstdio>
#include <string>

#include "config/dialogs.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "platform/cli.h"
#include "platform/process.h"
#include "trace/oxbytrace.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: rastel [--help]\n"
                 "Configures the installation: log on to the repository as pvoadmin (Connect > Logon), then\n"
                 "set the records server (address, database, administrator password), the five records\n"
                 "definitions, the host application and its password, and the item type for filed e-mail;\n"
                 "or reset the whole configuration. The administrators' host passwords are kept in\n"
                 "$PVOROOT/pvohosts.txt when that file exists.\n"
                 "Environment: PVOROOT (installation root), RZ_DATASOURCES (the repository's data sources),\n"
                 "PVO_KEY_FILE (the installation key), PVO_UI_ANSWERS (answer the dialogs from a file instead\n"
                 "of showing them), PVO_UI_SHOTS (a folder for pictures of the answered dialogs).\n"
                 "Exit status: 0 closed, 1 no dialogs could be shown or an answer was missing, 2 bad usage.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, so that it is in force before a dialog can take a password.
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("rastel", argc, argv, {}, line)) return 2;
    // What usageError returns becomes the exit status.
    if (!line.operands.empty()) return pvo::cli::usageError("rastel", "unexpected argument '" + line.operands[0] + "'");
    // Help is answered before the user interface is started, so it also works where no dialog can
    // be shown.
    if (pvo::cli::answered(line, "rastel", [] { usage(stdout); })) return 0;
    OxbyOutputTrace(3, rastel::kModule, "WinMain", "begin.");
    // Declared ahead of the dialog and outside its block, so it outlives every window made below.
    pvo::ui::UiCall call;
    if (!call.ok()) return 1;  // the layer has said why on standard error
    // An empty reason means the dialogs can be shown or answered.
    if (const std::string why = pvo::ui::nobodyToAnswer(); !why.empty()) {
        std::fprintf(stderr, "rastel: its dialogs cannot be shown: %s\n", why.c_str());
        return 1;
    }
    int result = 0;
    {
        // The block ends the dialog and its state before the end is traced. The state is declared
        // first because the dialog refers to it, and so it is destroyed last.
        rastel::ToolState state;
        rastel::MainDlg dialog(state);
        result = dialog.runModal();
    }
    OxbyOutputTrace(3, rastel::kModule, "WinMain", "end.");
    // A missing answer outranks the dialog's own result: a dialog that closed with 0 still gives
    // exit status 1.
    if (pvo::ui::unattended::failed()) {
        std::fprintf(stderr, "rastel: the dialogs were not answered: %s\n", pvo::ui::unattended::failure().c_str());
        return 1;
    }
    // MainDlg::onClose ends with done(0), which makes this 0 after a normal close.
    return result;
}
