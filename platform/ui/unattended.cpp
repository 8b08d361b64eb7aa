/*
 * Drives modal dialogs and message boxes from a JSON list of answers, with no person present. One
 * process-wide State holds the answers, which of them are spent, the failure, the transcript and
 * the stack of open dialogs. A step runs from the event loop: it takes an answer for the topmost
 * dialog, sets values, checks the expected text, saves a picture, then opens rows, leaves or
 * presses, and queues another step while the dialog stays visible. Message boxes are answered
 * directly, without a step. Once a failure is recorded no further answer is given until it is
 * cleared, so dialogs that need one are cancelled.
 */
#include "platform/ui/unattended.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/ui/dialog.h"
#include "platform/ui/driver.h"
#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"

namespace pvo::ui {

namespace {

// Shared by the free functions and the driver, with no lock around it. The failure fields have two
// lifetimes: failed and failure end with clearFailure(), while processFailure lasts until
// restart().
struct State {
    bool loaded = false;
    std::string path;
    std::vector<QJsonObject> answers;
    // Set for a one-off answer when takeAnswer() hands it out. An answer with "repeat" is not
    // marked, which is what keeps it available.
    std::vector<bool> used;
    bool failed = false;
    std::string failure;
    std::string processFailure;
    std::vector<std::string> transcript;
    int shots = 0;
    // Open dialogs in the order they were pushed; the last one is on top, and step() answers no
    // other.
    std::vector<Dialog*> modal;
    // Repeating answers each open dialog took since the last one-off answer, with the names
    // (wizard pages) they were for.
    struct Run {
        int steps = 0;
        QStringList names;
    };
    // Keyed by the dialog's address, so popModal() must erase the entry, or a later dialog at the
    // same address would inherit the count.
    std::map<Dialog*, Run> runs;
};

// Repeating answers used this often on one open dialog with no one-off answer between make no
// progress: a page that its button leaves where it is, or pages that send each other back and
// forth. The run fails instead of spinning for ever; one-off answers are few, so they end any run.
constexpr int kStepLimit = 100;

State& state() {
    static State s;
    return s;
}

// An unset variable gives the empty text here, so the path can be compared; active() asks for the
// variable itself.
std::string answersPath() {
    const char* p = std::getenv("PVO_UI_ANSWERS");
    return p != nullptr ? p : "";
}

void load() {
    State& s = state();
    // Set together with the path before reading, so a file that cannot be read or parsed is not
    // tried again for each dialog, but only after restart() or a change of path.
    s.loaded = true;
    s.path = answersPath();
    s.answers.clear();
    s.used.clear();
    s.runs.clear();
    QFile file(QString::fromStdString(s.path));
    if (!file.open(QIODevice::ReadOnly)) {
        unattended::fail("cannot read the answer file " + s.path);
        return;
    }
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        unattended::fail("the answer file " + s.path + " is not JSON: " + error.errorString().toStdString() +
                         " at offset " + std::to_string(error.offset));
        return;
    }
    // An object without an "answers" array gives an empty list and no failure here; the first
    // dialog that needs an answer then reports it.
    QJsonArray list = doc.isArray() ? doc.array() : doc.object().value("answers").toArray();
    QStringList repeating;
    for (const QJsonValue& v : list) {
        if (!v.isObject() || !v.toObject().value("dialog").isString()) {
            unattended::fail("the answer file " + s.path + " holds an answer without a \"dialog\" name");
            return;
        }
        const QString name = v.toObject().value("dialog").toString();
        // takeAnswer() searches from the front and does not use up a repeating answer, so a later
        // one of the same name could not be reached. One-off then repeating is accepted; repeating
        // then one-off, or two repeating ones, is refused.
        if (repeating.contains(name)) {
            unattended::fail("the answer file " + s.path + " holds an answer for \"" + name.toStdString() +
                             "\" after one that repeats: it would never be used");
            return;
        }
        // toBool() gives false for anything but a JSON boolean, so "repeat": 1 does not repeat.
        if (v.toObject().value("repeat").toBool()) repeating << name;
        s.answers.push_back(v.toObject());
    }
    s.used.assign(s.answers.size(), false);
}

// Comparing the path as well lets a running process switch to another answer file by changing the
// variable.
void ensureLoaded() {
    if (!state().loaded || state().path != answersPath()) load();
}

// The first answer for the dialog's name not used yet; answers of other names do not
// stand in its way, and one with "repeat" stays for every later dialog of its name.
// `what` tells a failure what came up (a message box's text).
std::optional<QJsonObject> takeAnswer(const QString& name, const std::string& what = {}, bool needed = true) {
    ensureLoaded();
    State& s = state();
    // Stops at the first failure, so dialogs that come up while the program backs out do not use
    // up answers meant for others.
    if (s.failed) return std::nullopt;
    // Used answers are passed over first: a long answer file is not read name by name again
    // for every dialog.
    for (size_t i = 0; i < s.answers.size(); ++i) {
        if (s.used[i] || s.answers[i].value("dialog").toString() != name) continue;
        if (!s.answers[i].value("repeat").toBool()) {
            s.used[i] = true;
            // Clears the counts of all open dialogs, not just the one being answered: a one-off
            // answer given anywhere, to a message box too, counts as progress.
            s.runs.clear();
        }
        return s.answers[i];
    }
    // A dialog that can do without an answer is no failure; step() leaves it open.
    if (!needed) return std::nullopt;
    // Counts spent answers too. An unspent one would have been returned above, so a count of 2
    // here means that both are used, and the message can say so.
    int given = 0;
    for (const QJsonObject& answer : s.answers)
        if (answer.value("dialog").toString() == name) ++given;
    const std::string dialog = "\"" + name.toStdString() + "\"" + (what.empty() ? "" : " " + what);
    if (given == 0) unattended::fail("no answer for " + dialog + " in " + s.path);
    else
        unattended::fail("no answer left for " + dialog + ": all " + std::to_string(given) + " for \"" +
                         name.toStdString() + "\" in " + s.path + " are used");
    return std::nullopt;
}

// Keeps lookups from stopping at a label or a container that shares a name with the control. List
// and tree widgets pass as item views.
bool isInput(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
}

// Takes out each "&", a doubled one as well: "Save && Close" becomes "Save  Close" with two
// spaces.
QString plain(QString text) { return text.remove('&'); }

// A caption as a person reads it: without the mnemonic's "&" and a closing ":".
QString caption(const QString& text) {
    // Trims on both sides of cutting the colon: "&Name :" becomes "Name :", then "Name " and at
    // last "Name". One colon is cut, not several.
    QString c = plain(text).trimmed();
    if (c.endsWith(':')) c.chop(1);
    return c.trimmed();
}

// A control by its id (objectName), its accessible name, or the caption a person sees: the
// text of the label that names it, or a check box's or option button's own text.
QWidget* findTarget(QWidget* root, const QString& key) {
    // One pass for each kind of name, so an id anywhere under the root wins over an accessible
    // name, and that over a caption, whatever the order of the widgets.
    const auto all = root->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (w->objectName() == key && isInput(w)) return w;
    for (QWidget* w : all)
        if (w->accessibleName() == key && isInput(w)) return w;
    const QString wanted = caption(key);
    // A key such as ":" leaves an empty caption, which would otherwise match the first check box
    // or option button without text.
    if (wanted.isEmpty()) return nullptr;
    for (QWidget* w : all)
        if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy() && isInput(l->buddy()) && caption(l->text()) == wanted)
            return l->buddy();
    // Push buttons are left out since they are pressed, not set; a button's caption could
    // otherwise hide the field that was meant.
    for (QWidget* w : all)
        if (auto* b = qobject_cast<QAbstractButton*>(w);
            b && !qobject_cast<QPushButton*>(b) && caption(b->text()) == wanted)
            return b;
    return nullptr;
}

// Whether the text occurs in the dialog's title, or in a label, group title or button text.
bool shows(QWidget* dialog, const QString& text) {
    // The title is compared with any "&" still in it; the texts below are compared without. The
    // search does not ask whether a widget is visible.
    if (dialog->windowTitle().contains(text)) return true;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(w);
        const auto* group = qobject_cast<QGroupBox*>(w);
        const auto* button = qobject_cast<QAbstractButton*>(w);
        if ((label && plain(label->text()).contains(text)) || (group && plain(group->title()).contains(text)) ||
            (button && plain(button->text()).contains(text)))
            return true;
    }
    return false;
}

// Ids go before texts, as in findTarget(). Hidden buttons are passed over, so a button on a page
// that is not showing cannot be pressed by name. The text must match in full apart from "&", for
// example "Next >".
QAbstractButton* findButton(QWidget* root, const QString& key) {
    const auto all = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : all)
        if (b->objectName() == key && b->isVisible()) return b;
    for (QAbstractButton* b : all)
        if (plain(b->text()) == key && b->isVisible()) return b;
    return nullptr;
}

// A menu command of the dialog's menu bar, by objectName or by its text without "&".
QAction* findMenuCommand(QWidget* root, const QString& key) {
    // Returns a disabled command as well, so that step() can report it as disabled.
    for (QMenu* menu : root->findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && (a->objectName() == key || plain(a->text()) == key)) return a;
    return nullptr;
}

// Returns -1 when nothing fits. With three entries "#0" is the first and "#2" the last, while
// "#3", "#" and "#x" give -1. A value that starts with "#" is not compared with the texts, so an
// entry whose own text starts that way is reached by its number. Of equal texts the first wins.
int entryIndex(const QString& value, int count, const std::function<QString(int)>& textAt) {
    if (value.startsWith('#')) {
        bool ok = false;
        int n = value.mid(1).toInt(&ok);
        return ok && n >= 0 && n < count ? n : -1;
    }
    for (int i = 0; i < count; ++i)
        if (textAt(i) == value) return i;
    return -1;
}

// Goes down one level for each part, comparing column 0; a null item stands for the top level.
// "A/B" finds the top item A, expands it, then looks for B among its children. Empty parts are
// skipped, so "/A//B" means the same, and an empty path finds nothing.
QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& path) {
    QTreeWidgetItem* item = nullptr;
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        QTreeWidgetItem* found = nullptr;
        int n = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < n && !found; ++i) {
            QTreeWidgetItem* c = item ? item->child(i) : tree->topLevelItem(i);
            if (c->text(0) == part) found = c;
        }
        if (!found) return nullptr;
        item = found;
        tree->expandItem(item);  // lets a tree that fills itself on expansion load the next level
    }
    return item;
}

// Puts one value into a control as a user would; an empty text when done, else why not.
std::string setValue(QWidget* w, const QJsonValue& v) {
    // setText() and its like work on a disabled control too, so a value that no person could type
    // has to be refused here.
    if (!w->isEnabled()) return "it is disabled";
    // A JSON number such as 5 becomes the text "5". A boolean, an array or null gives an empty
    // text, and the branches that accept those look at the value itself.
    const QString text = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->isReadOnly()) return "it is read-only";
        e->setText(text);
        // Leaves the box as a user tabbing on would, for dialogs that act when a box loses the focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(e, &out);
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        e->setPlainText(text);
    } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
        e->setPlainText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        int i = entryIndex(text, c->count(), [c](int k) { return c->itemText(k); });
        if (i < 0) return "it has no entry \"" + text.toStdString() + "\"";
        c->setCurrentIndex(i);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so dialogs listening to that signal need it sent by hand.
        emit c->activated(i);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
        // Check boxes and radio buttons alike; a radio button is chosen by setting it true.
        bool want = v.isBool() ? v.toBool() : (text == "true" || text == "1");
        // click() rather than setChecked(), so that handlers of clicked() run. It toggles a check
        // box, hence no click when the state is already the wanted one.
        if (b->isChecked() != want) b->click();
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        QStringList texts;
        if (v.isArray())
            for (const QJsonValue& x : v.toArray()) texts << x.toString();
        else texts << text;
        // The given entries replace the earlier selection instead of adding to it. An unknown
        // entry stops the loop with those before it already selected.
        l->clearSelection();
        for (const QString& t : texts) {
            int i = entryIndex(t, l->count(), [l](int k) { return l->item(k)->text(); });
            if (i < 0) return "it has no entry \"" + t.toStdString() + "\"";
            l->item(i)->setSelected(true);
        }
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* item = nullptr;
        if (text.startsWith('#')) {
            // Numbers reach top-level items alone: "#1" is the second of them. Deeper items need a
            // path.
            int i = entryIndex(text, t->topLevelItemCount(), [t](int k) { return t->topLevelItem(k)->text(0); });
            item = i >= 0 ? t->topLevelItem(i) : nullptr;
        } else {
            item = treeItem(t, text);
        }
        if (!item) return "it has no item \"" + text.toStdString() + "\"";
        // Opening a row in step() reads currentItem(), so selecting the item would not be enough.
        t->setCurrentItem(item);
        item->setSelected(true);
    } else {
        return "values cannot be put into it";
    }
    return {};
}

// Stops at the first control that fails and leaves the earlier values in place. QJsonObject keeps
// its keys sorted, so controls are set in the order of their names, not as written in the file.
bool applyValues(QWidget* root, const QJsonObject& set) {
    for (auto it = set.begin(); it != set.end(); ++it) {
        // Looked up afresh for each key, so a control that an earlier value brought into being can
        // be found.
        QWidget* w = findTarget(root, it.key());
        if (!w) {
            unattended::fail("no control \"" + it.key().toStdString() + "\" in \"" + root->objectName().toStdString() +
                             "\"");
            return false;
        }
        std::string why = setValue(w, it.value());
        if (!why.empty()) {
            unattended::fail("cannot set \"" + it.key().toStdString() + "\" in \"" + root->objectName().toStdString() +
                             "\": " + why);
            return false;
        }
    }
    return true;
}

// Numbers run through the whole process, and restart() does not reset them: the first picture of
// ProfilePage is 001-ProfilePage.png. A picture that cannot be saved is reported but does not fail
// the run.
void shoot(QWidget* w, const QString& name) {
    const char* dir = std::getenv("PVO_UI_SHOTS");
    if (dir == nullptr || *dir == '\0') return;
    QDir().mkpath(dir);
    QString file = QString("%1/%2-%3.png").arg(dir).arg(++state().shots, 3, 10, QChar('0')).arg(name);
    if (!w->grab().save(file, "PNG")) std::fprintf(stderr, "pvo-ui: cannot save %s\n", file.toLocal8Bit().constData());
}

void note(const std::string& line) {
    state().transcript.push_back(line);
    win32::OutputDebugString("unattended: " + line + "\n");
}

}  // namespace

namespace unattended {

bool active() { return std::getenv("PVO_UI_ANSWERS") != nullptr; }
bool failed() { return state().failed; }
const std::string& failure() { return state().failure; }
const std::string& processFailure() { return state().processFailure; }
std::vector<std::string> transcript() { return state().transcript; }

std::string processFailureSummary() {
    return active() ? "the dialogs were not answered as the answer file says" : "nobody could answer the dialogs";
}

// Clearing loaded makes the next takeAnswer() read the file again, which also makes spent answers
// fresh. The stack of open dialogs is kept, since those dialogs are still open.
void restart() {
    state().loaded = false;
    state().transcript.clear();
    state().processFailure.clear();
    clearFailure();
}

namespace {

// The first message wins while failed is set, because later ones tend to follow from it. If A
// fails, the failure is cleared and B fails, then failure holds B and processFailure still holds
// A.
void record(const std::string& message, const char* prefix) {
    State& s = state();
    if (s.failed) return;
    s.failed = true;
    s.failure = message;
    if (s.processFailure.empty()) s.processFailure = message;
    std::fprintf(stderr, "pvo-ui: %s%s\n", prefix, message.c_str());
    std::fflush(stderr);
}

}  // namespace

void fail(const std::string& message) { record(message, "unattended: "); }

// Leaves the same state behind as fail(); the printed line alone differs.
void refuse(const std::string& message) { record(message, ""); }

// Spent answers stay spent, so the next call goes on in the file where the last one stopped.
void clearFailure() {
    state().failed = false;
    state().failure.clear();
}

}  // namespace unattended

// The stack keeps a plain pointer, so popModal() must be called before the dialog is destroyed.
void UnattendedDriver::pushModal(Dialog* d) { state().modal.push_back(d); }

void UnattendedDriver::popModal(Dialog* d) {
    state().runs.erase(d);
    auto& m = state().modal;
    std::erase(m, d);
    // Wakes the dialog underneath if step() put its turn off while this one was above it; without
    // this it would wait for ever.
    if (!m.empty() && m.back()->stepPending_) scheduleStep(m.back());
}

// Queued rather than called directly, so the handler of the last click returns before the next
// answer is taken. The guarded pointer turns the step into nothing if the dialog is gone by then.
void UnattendedDriver::scheduleStep(Dialog* d) {
    QPointer<Dialog> guard(d);
    QMetaObject::invokeMethod(
        d,
        [guard] {
            if (guard) step(guard);
        },
        Qt::QueuedConnection);
}

// Uses at most one answer. The first of "open", "key", "close" and "press" that the answer holds
// decides how it ends, and the rest are ignored.
void UnattendedDriver::step(Dialog* d) {
    d->stepPending_ = false;
    // A dialog that closed before its queued step ran must not use up an answer.
    if (!d->isVisible()) return;
    if (state().modal.empty() || state().modal.back() != d) {
        d->stepPending_ = true;  // a dialog above it is being answered; go on when it closes
        return;
    }
    const QString name = d->answerName();
    std::optional<QJsonObject> a = takeAnswer(name, {}, d->needsAnswer());
    if (!a) {
        // Also reached after an earlier failure. Cancelling ends the dialog's modal loop, so the
        // program gets control back instead of waiting.
        if (d->needsAnswer()) d->done(IDCANCEL);
        return;
    }
    if (a->value("repeat").toBool()) {
        State::Run& run = state().runs[d];
        if (!run.names.contains(name)) run.names << name;
        // One hundred repeating answers go through and the next one fails. The names gathered
        // above let the message list the pages that kept sending each other round.
        if (++run.steps > kStepLimit) {
            const QString names = "\"" + run.names.join("\", \"") + "\"";
            unattended::fail(names.toStdString() + (run.names.size() == 1 ? " was" : " were") + " answered " +
                             std::to_string(kStepLimit) +
                             " times in a row without going on: the run stops (step limit)");
            d->done(IDCANCEL);
            return;
        }
    }
    // For a wizard the root is the page on show, so a field of the same name on another page is
    // not touched. The expected text and the picture concern the whole dialog.
    QWidget* root = d->answerRoot() ? d->answerRoot() : d;
    if (!applyValues(root, a->value("set").toObject())) {
        d->done(IDCANCEL);
        return;
    }
    // Checked after the values are in, so an answer can expect text that those values bring up.
    if (const QString expect = a->value("expect").toString(); !expect.isEmpty() && !shows(d, expect)) {
        unattended::fail("\"" + name.toStdString() + "\" shows no text \"" + expect.toStdString() + "\"");
        d->done(IDCANCEL);
        return;
    }
    shoot(d, name);
    // A double-click on a list's row, for dialogs that open rows in place.
    if (const QJsonObject open = a->value("open").toObject(); !open.isEmpty()) {
        QPointer<Dialog> guard(d);
        for (auto it = open.begin(); it != open.end(); ++it) {
            QWidget* w = findTarget(root, it.key());
            // Putting the value in selects the row, so rows are named just as under "set", by
            // text, "#n" or path.
            std::string why = w ? setValue(w, it.value()) : "there is no such control";
            auto* tree = qobject_cast<QTreeWidget*>(w);
            auto* list = qobject_cast<QListWidget*>(w);
            // An edit box accepts the value without complaint, so the kind of control has to be
            // checked separately.
            if (why.empty() && !tree && !list) why = "it has no rows to open";
            if (!why.empty()) {
                unattended::fail("cannot open \"" + it.value().toString().toStdString() + "\" in \"" +
                                 it.key().toStdString() + "\" of \"" + name.toStdString() + "\": " + why);
                d->done(IDCANCEL);
                return;
            }
            note(name.toStdString() + ": open " + it.value().toString().toStdString());
            if (tree) emit tree->itemDoubleClicked(tree->currentItem(), 0);
            else emit list->itemDoubleClicked(list->selectedItems().value(0));
            // The handler of the double-click may have deleted the dialog, after which neither it
            // nor its controls may be touched.
            if (!guard) return;
        }
        if (guard->isVisible()) scheduleStep(guard);
        return;
    }
    // Escape and the window's close box, as a person would leave a dialog without a button.
    if (const QString key = a->value("key").toString(); !key.isEmpty() || a->value("close").toBool()) {
        QPointer<Dialog> guard(d);
        if (!key.isEmpty()) {
            if (key != "Escape") {
                unattended::fail("\"" + name.toStdString() + "\": the key \"" + key.toStdString() +
                                 "\" cannot be pressed (only \"Escape\")");
                d->done(IDCANCEL);
                return;
            }
            note(name.toStdString() + ": Escape");
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QWidget* focus = QApplication::focusWidget();
            // The key goes where a person's would, to the control with the focus, which may use
            // Escape itself; otherwise Qt passes it on to the parents.
            QWidget* target = focus && d->isAncestorOf(focus) ? focus : d;
            QPointer<QWidget> pressed(target);
            QCoreApplication::sendEvent(target, &press);
            // The press may have destroyed its target, so the release is sent just to one that
            // still exists.
            if (pressed) QCoreApplication::sendEvent(pressed, &release);
        } else {
            note(name.toStdString() + ": close");
            d->close();
        }
        // A dialog that did not give way to Escape or close needs a further answer.
        if (guard && guard->isVisible()) scheduleStep(guard);
        return;
    }
    const QString press = a->value("press").toString();
    // An answer without a button is enough here: the values are set, the text checked and the
    // picture taken, and the dialog stays open with no new step queued.
    if (press.isEmpty() && !d->needsAnswer()) {
        note(name.toStdString() + ": seen");
        return;
    }
    QAbstractButton* b = findButton(root, press);
    // A wizard's Back, Next and Finish belong to the sheet, not the page, so the whole dialog is
    // searched second. A page's own button of that name goes first.
    if (!b && root != d) b = findButton(d, press);
    if (QAction* command = b ? nullptr : findMenuCommand(d, press)) {
        if (!command->isEnabled()) {
            unattended::fail("\"" + name.toStdString() + "\" has no enabled menu command \"" + press.toStdString() +
                             "\"");
            d->done(IDCANCEL);
            return;
        }
        note(name.toStdString() + ": " + press.toStdString());
        QPointer<Dialog> guard(d);
        command->trigger();
        if (guard && guard->isVisible()) scheduleStep(guard);
        return;
    }
    // click() does nothing on a disabled button, and the following answers would then be spent on
    // an unchanged dialog.
    if (!b || !b->isEnabled()) {
        unattended::fail("\"" + name.toStdString() + "\" has no " + (b ? "enabled " : "") + "button \"" +
                         press.toStdString() + "\" to press");
        d->done(IDCANCEL);
        return;
    }
    note(name.toStdString() + ": " + press.toStdString());
    QPointer<Dialog> guard(d);
    // Returns after the handlers have run, including any modal dialog they open, so this dialog
    // may be closed or deleted by now.
    b->click();
    if (guard && guard->isVisible()) scheduleStep(guard);
}

int UnattendedDriver::answerMessageBox(const QString& text, const QString& caption, unsigned type) {
    // The low four bits hold the kind of box. A Yes/No box has no Cancel, so refusing it gives No.
    // Refusing a box with OK alone gives IDCANCEL, which its button does not, so the caller can
    // tell the two apart.
    const int refuse = (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
    std::optional<QJsonObject> a = takeAnswer("MessageBox", "that said \"" + text.toStdString() + "\"");
    if (!a) return refuse;
    const QString expect = a->value("expect").toString();
    if (!expect.isEmpty() && !text.contains(expect)) {
        unattended::fail("a message box said \"" + text.toStdString() + "\", the answer expects \"" +
                         expect.toStdString() + "\"");
        return refuse;
    }
    if (std::getenv("PVO_UI_SHOTS") != nullptr) {
        // Shown just long enough for the picture; show() does not block, and the result comes from
        // the answer, not from this box.
        QMessageBox box(QMessageBox::NoIcon, caption, text);
        box.setObjectName("MessageBox");
        box.show();
        shoot(&box, "MessageBox");
    }
    // Escape and the close box: Cancel when the box has it, OK on a box with OK alone; a Yes/No box has neither.
    if (a->value("key").toString() == "Escape" || a->value("close").toBool()) {
        const unsigned kind = type & 0xF;
        if (kind == MB_YESNO) {
            unattended::fail("a Yes/No message box cannot be left by Escape or its close box (it said \"" +
                             text.toStdString() + "\")");
            return refuse;
        }
        note("MessageBox \"" + text.toStdString() + "\": " + (a->value("close").toBool() ? "close" : "Escape"));
        return kind == MB_OK ? IDOK : IDCANCEL;
    }
    const QString press = a->value("press").toString();
    struct Choice {
        const char* name;
        int result;
        // One bit for each kind of box that has the button. With the Win32 values MB_OK 0,
        // MB_OKCANCEL 1 and MB_YESNO 4, OK has the mask 3: kind 1 tests bit value 2 and matches,
        // kind 4 tests 16 and does not.
        unsigned types;
    };
    for (const Choice& c :
         {Choice{"OK", IDOK, 1u << MB_OK | 1u << MB_OKCANCEL}, Choice{"Cancel", IDCANCEL, 1u << MB_OKCANCEL},
          Choice{"Yes", IDYES, 1u << MB_YESNO}, Choice{"No", IDNO, 1u << MB_YESNO}}) {
        if (press == c.name && (c.types & (1u << (type & 0xF)))) {
            note("MessageBox \"" + text.toStdString() + "\": " + press.toStdString());
            return c.result;
        }
    }
    // An answer that has no "press" at all ends up here too, with an empty name in the message.
    unattended::fail("a message box has no button \"" + press.toStdString() + "\" (it said \"" + text.toStdString() +
                     "\")");
    return refuse;
}

}  // namespace pvo::ui
