// Message boxes of the library, through the UI layer.

#include <string>

#include "platform/soap/http.h"
#include "platform/ui/ui.h"
#include "repository/kintrelint.h"
#include "trace/oxbytrace.h"

namespace kintrel {

std::string formatText(int id, std::initializer_list<std::string> args) {
    std::string pattern = text(id), out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%s") == 0 && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

void showMessage(const std::string& message, unsigned icon) {
    // A call its task's owner stopped (a stop signal) fails the step: that is no failure to tell
    // anybody of, since the program is ending, and nobody may be there to answer the box.
    if (const pvo::soap::ExchangeBound* bound = pvo::soap::ExchangeBound::current();
        bound && bound->cut() == pvo::soap::ExchangeBound::Cut::Stopped) {
        OxbyOutputTrace(1, kModule, "MessageBox", "stopped: %s", message.c_str());
        return;
    }
    pvo::ui::UiCall call;
    if (!call.ok()) {
        OxbyOutputTrace(1, kModule, "MessageBox", "cannot show a message box: %s", call.error().c_str());
        return;
    }
    pvo::ui::messageBox(nullptr, message, text(1300), pvo::ui::MB_OK | icon);
}

void showBox(int id, unsigned icon) { showMessage(text(id), icon); }

}  // namespace kintrel
