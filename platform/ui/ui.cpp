#include "platform/ui/ui.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QWidget>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/driver.h"
#include "platform/ui/unattended.h"

extern char** environ;

namespace pvo::ui {

namespace {

int callDepth = 0;

// Whether a window system answers. Qt ends the process when its platform plugin cannot
// connect, so the connection is tried first, through the same client libraries the plugins
// load; a library that is missing means the plugin cannot work either.
bool xServerAnswers() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    void* lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(lib, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(lib, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "xcb_disconnect"));
    bool ok = false;
    if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
        void* c = connect(display, nullptr);
        ok = c != nullptr && hasError(c) == 0;
        if (c != nullptr) disconnect(c);
    }
    ::dlclose(lib);
    return ok;
}

bool waylandAnswers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    void* lib = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    using Connect = void* (*)(const char*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(lib, "wl_display_connect"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "wl_display_disconnect"));
    bool ok = false;
    if (connect != nullptr && disconnect != nullptr) {
        if (void* d = connect(nullptr)) {
            ok = true;
            disconnect(d);
        }
    }
    ::dlclose(lib);
    return ok;
}

// QT_QPA_PLATFORM may list platforms to try in turn ("wayland;xcb"), each with options after
// a colon. Those that need no window system always open; xcb and wayland only when theirs
// answers; any other the user named is taken at his word.
bool platformOpens(std::string_view name) {
    if (name.starts_with("offscreen") || name.starts_with("minimal") || name.starts_with("vnc")) return true;
    if (name.starts_with("xcb")) return xServerAnswers();
    if (name.starts_with("wayland")) return waylandAnswers();
    return !name.empty();
}

bool haveDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') return xServerAnswers() || waylandAnswers();
    std::string_view list = platform;
    while (!list.empty()) {
        const size_t end = list.find(';');
        if (platformOpens(list.substr(0, end))) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

// Notices that the platform gives about itself, not about the program: the offscreen
// platform's missing window-manager features and the runtime folder it falls back on.
QtMessageHandler platformHandler = nullptr;

void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && (message.startsWith("This plugin does not support") ||
                                 message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (platformHandler) platformHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Once a process: a program whose dialogs cannot come up says why on standard error, not
// only in the trace log.
void tellOnce(const std::string& why) {
    static bool told = false;
    if (told) return;
    told = true;
    std::fprintf(stderr, "pvo-ui: a dialog cannot be shown: %s\n", why.c_str());
    std::fflush(stderr);
}

}  // namespace

// Qt asks for the same process-wide configuration when it lists the fonts; whichever thread
// is first reads it, and one that comes while it is read takes the finished one.
void readFontConfiguration() { FcInit(); }

int answeredInProcess = 0;

AnsweredInProcess::AnsweredInProcess() { ++answeredInProcess; }
AnsweredInProcess::~AnsweredInProcess() { --answeredInProcess; }

std::string nobodyToAnswer() {
    if (unattended::active() || answeredInProcess > 0) return {};
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform != nullptr ? platform : "";
    if (name.starts_with("offscreen") || name.starts_with("minimal"))
        return "QT_QPA_PLATFORM=" + name + " shows dialogs to nobody and PVO_UI_ANSWERS names no answer file";
    return {};
}

UiCall::UiCall() {
    if (callDepth++ == 0) unattended::clearFailure();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        ok_ = true;
        return;
    }
    if (QCoreApplication::instance() != nullptr) {
        error_ = "the program runs a non-widget Qt application; dialogs cannot be shown";
        return;
    }
    if (unattended::active() && std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Unattended, nobody's main loop is joined: the plain event loop wakes once per round of
    // posted events, where the shared one writes a wake-up for each of them.
    if (unattended::active() && std::getenv("QT_NO_GLIB") == nullptr) ::setenv("QT_NO_GLIB", "1", 1);
    if (!haveDisplay()) {
        const char* asked = std::getenv("QT_QPA_PLATFORM");
        error_ = asked != nullptr && *asked != '\0'
                     ? std::string("the platform QT_QPA_PLATFORM=") + asked +
                           " cannot be opened (no display answers; set DISPLAY, or QT_QPA_PLATFORM=offscreen with "
                           "PVO_UI_ANSWERS)"
                     : "no display to show dialogs on (set DISPLAY, or QT_QPA_PLATFORM=offscreen with PVO_UI_ANSWERS)";
        tellOnce(error_);
        return;
    }
    // One application for the rest of the process: Qt does not support making
    // a second one after the first is gone, and a later call needs one again.
    static int argc = 1;
    static char name[] = "pvo";
    static char* argv[] = {name, nullptr};
    platformHandler = qInstallMessageHandler(quietPlatform);
    new QApplication(argc, argv);
    ok_ = true;
}

UiCall::~UiCall() { --callDepth; }

bool UiCall::unattendedFailed() const { return unattended::failed(); }

int messageBox(QWidget* parent, std::string_view text, std::string_view caption, unsigned type) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString c = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    if (unattended::active()) return UnattendedDriver::answerMessageBox(t, c, type);
    // A box nobody can see would wait for ever: its text goes to standard error and it is
    // left as its refusal.
    if (const std::string why = nobodyToAnswer(); !why.empty()) {
        std::fprintf(stderr, "pvo-ui: a message box cannot be answered (%s); it said: %s\n", why.c_str(),
                     t.toLocal8Bit().constData());
        std::fflush(stderr);
        return (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((type & 0xF) == MB_OKCANCEL) buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if ((type & 0xF) == MB_YESNO) buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(icon, c, t, buttons, parent);
    box.setObjectName("MessageBox");
    switch (box.exec()) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        default: return IDCANCEL;
    }
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

QString idName(int id) { return QString::number(id); }
void setId(QWidget* w, int id) { w->setObjectName(idName(id)); }

int idOf(const QWidget* w) {
    bool ok = false;
    int id = w->objectName().toInt(&ok);
    return ok ? id : -1;
}

QWidget* findById(QWidget* parent, int id) {
    // A direct child first: ids are unique per dialog, not per nested widget.
    if (auto* w = parent->findChild<QWidget*>(idName(id), Qt::FindDirectChildrenOnly)) return w;
    return parent->findChild<QWidget*>(idName(id));
}

int comboAdd(QComboBox* combo, const QString& text, bool sorted) {
    int at = combo->count();
    if (sorted) {
        at = 0;
        while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
    }
    combo->insertItem(at, text);
    return at;
}

int comboFindExact(const QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i)
        if (QString::compare(combo->itemText(i), text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int comboFindPrefix(const QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    return -1;
}

void comboSetData(QComboBox* combo, int index, int data) { combo->setItemData(index, data); }

int comboData(const QComboBox* combo, int index) {
    QVariant v = combo->itemData(index);
    return v.isValid() ? v.toInt() : 0;
}

std::string placementText(const QWidget* w) {
    QRect r = w->isMaximized() || w->isMinimized() ? w->normalGeometry() : w->geometry();
    int show = w->isMaximized() ? 3 : w->isMinimized() ? 2 : 1;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d", r.left(), r.top(), r.left() + r.width(), r.top() + r.height(),
                  show, 0);
    return buf;
}

bool applyPlacement(QWidget* w, std::string_view text) {
    int v[6];
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
    w->setGeometry(v[0], v[1], v[2] - v[0], v[3] - v[1]);
    if (v[4] == 3) w->setWindowState(Qt::WindowMaximized);
    return true;
}

void savePlacement(const QWidget* w, registry::Key& profile, std::string_view section, std::string_view entry) {
    profile.set(section, entry, placementText(w));
}

bool loadPlacement(QWidget* w, const registry::Key& profile, std::string_view section, std::string_view entry) {
    std::string text = profile.getString(section, entry);
    return !text.empty() && applyPlacement(w, text);
}

int dluX(int units) {
    QFontMetrics fm(QApplication::font());
    return units * fm.averageCharWidth() / 4;
}

int dluY(int units) {
    QFontMetrics fm(QApplication::font());
    return units * fm.height() / 8;
}

QRect dluRect(int x, int y, int width, int height) { return QRect(dluX(x), dluY(y), dluX(width), dluY(height)); }

std::string helpPagePath(int topic, const std::string& language) {
    static const char* const pages[] = {"pvohdrpi.htm", "pvohdrpo.htm", "pvohdcls.htm", "pvohdaut.htm", "pvohdrel.htm",
                                        "pvohdarl.htm", "pvohdlgn.htm", "pvohdmde.htm", "pvohdcit.htm"};
    std::string path;
    const char* root = std::getenv("PVOROOT");
    if (root != nullptr && std::string(root).size() > 2) {
        path = root;
        if (path.back() != '/') path += "/";
    }
    path += "help/pvochelp_" + language + "/";
    path += topic >= 1 && topic <= 9 ? pages[topic - 1] : "index.htm";
    return path;
}

bool openInViewer(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const char* viewer = std::getenv("PVO_HELP_VIEWER");
    std::string program = viewer != nullptr && *viewer != '\0' ? viewer : "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pvo::ui
