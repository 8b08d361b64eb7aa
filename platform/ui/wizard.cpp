/*
 * Shows a row of pages one at a time in a modal dialog, with a title above and shared buttons
 * below. run() activates the first page, runs the modal loop and then tells the pages they are
 * done. Buttons and pressButton() lead to the same handlers, which ask the active page for leave
 * before activate() moves on. While the sheet is open, unattended answers are matched to the
 * active page rather than to the sheet.
 */
#include "platform/ui/wizard.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/ui.h"

namespace pvo::ui {

WizardPage::WizardPage(const char* objectName, const QString& title) : title_(title) { setObjectName(objectName); }

WizardSheet::WizardSheet(QWidget* parent, const QString& caption) : Dialog(parent, "WizardSheet") {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    titleLabel_ = new QLabel(this);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    titleLabel_->setObjectName("WizardTitle");
    layout->addWidget(titleLabel_);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto make = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    back_ = make("Back", "< Back");
    next_ = make("Next", "Next >");
    finish_ = make("Finish", "Finish");
    cancel_ = make("Cancel", "Cancel");
    help_ = make("Help", "Help");
    layout->addLayout(row);
    connect(back_, &QPushButton::clicked, this, [this] { onBack(); });
    connect(next_, &QPushButton::clicked, this, [this] { onNext(); });
    connect(finish_, &QPushButton::clicked, this, [this] { onFinish(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(help_, &QPushButton::clicked, this, [this] {
        if (WizardPage* p = activePage()) p->onHelp();
    });
    setWizardButtons(0);
}

WizardSheet::~WizardSheet() {
    // The pages belong to the caller: take them out before Qt deletes children.
    for (WizardPage* p : pages_) {
        stack_->removeWidget(p);
        // removeWidget() leaves the stack as the page's parent, so without this the page would be
        // deleted along with it.
        p->setParent(nullptr);
    }
}

void WizardSheet::addPage(WizardPage* page) {
    page->sheet_ = this;
    pages_.push_back(page);
    stack_->addWidget(page);
    // A page that goes before the sheet leaves it; the sheet never touches it again.
    connect(page, &QObject::destroyed, this, [this, page] {
        auto it = std::find(pages_.begin(), pages_.end(), page);
        if (it == pages_.end()) return;
        const int index = static_cast<int>(it - pages_.begin());
        pages_.erase(it);
        // Keeps active_ on the same page when an earlier one disappears: with page 2 active,
        // losing page 0 moves it to 1. Losing the active page itself leaves none.
        if (active_ == index) active_ = -1;
        else if (active_ > index) --active_;
    });
}

// Null for an index outside the list, which is also what ends the loop in activate().
WizardPage* WizardSheet::page(int index) const {
    return index >= 0 && index < pageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

void WizardSheet::setWizardButtons(int flags) {
    flags_ = flags;
    back_->setEnabled(flags & WIZB_BACK);
    // Next and Finish share one place: Finish shows when a Finish flag is given.
    const bool finish = flags & (WIZB_FINISH | WIZB_DISABLEDFINISH);
    // WIZB_DISABLEDFINISH alone shows Finish greyed out; flags of 0 show a greyed Next.
    finish_->setVisible(finish);
    finish_->setEnabled(flags & WIZB_FINISH);
    next_->setVisible(!finish);
    next_->setEnabled(flags & WIZB_NEXT);
}

QPushButton* WizardSheet::button(WizardButton b) const {
    switch (b) {
        case WizardButton::Back: return back_;
        case WizardButton::Next: return next_;
        case WizardButton::Finish: return finish_;
        case WizardButton::Cancel: return cancel_;
        case WizardButton::Help: return help_;
    }
    return nullptr;
}

void WizardSheet::setButtonText(WizardButton b, const QString& text) { button(b)->setText(text); }

// Queued, so a page may call it from one of its own handlers and have it act after that handler
// returns. It calls the handler directly, whether or not the button is enabled.
void WizardSheet::pressButton(WizardButton b) {
    QMetaObject::invokeMethod(
        this,
        [this, b] {
            switch (b) {
                case WizardButton::Back: onBack(); break;
                case WizardButton::Next: onNext(); break;
                case WizardButton::Finish: onFinish(); break;
                case WizardButton::Cancel: reject(); break;
                case WizardButton::Help:
                    if (WizardPage* p = activePage()) p->onHelp();
                    break;
            }
        },
        Qt::QueuedConnection);
}

// Passes over pages whose onSetActive() refuses, going on in the given direction: if page 1
// refuses, Next on page 0 lands on page 2. When the pages run out, the one on show stays.
void WizardSheet::activate(int index, int direction) {
    while (WizardPage* p = page(index)) {
        // Pages are initialised when first reached, so one that is not visited gets neither
        // onInitDialog() nor onDestroy().
        if (!p->initialised_) {
            p->initialised_ = true;
            p->onInitDialog();
        }
        const int previous = active_;
        active_ = index;  // the page is the sheet's active one while it decides
        if (p->onSetActive()) {
            stack_->setCurrentWidget(p);
            titleLabel_->setText(p->title());
            return;
        }
        active_ = previous;
        index += direction;
    }
}

void WizardSheet::onBack() {
    WizardPage* p = activePage();
    // A result of 0 lets the sheet move; any other keeps the page where it is.
    if (p && p->onWizardBack() == 0 && active_ > 0) activate(active_ - 1, -1);
}

void WizardSheet::onNext() {
    WizardPage* p = activePage();
    if (p && p->onWizardNext() == 0 && active_ + 1 < pageCount()) activate(active_ + 1, +1);
}

void WizardSheet::onFinish() {
    WizardPage* p = activePage();
    if (p && p->onWizardFinish()) done(ID_WIZFINISH);
}

void WizardSheet::destroyPages() {
    for (WizardPage* p : pages_)
        if (p->initialised_) {
            p->onDestroy();
            // Reset so that another run() initialises the page again.
            p->initialised_ = false;
        }
}

int WizardSheet::run() {
    // Done before the modal loop, so a page is already in place when the dialog appears.
    activate(0, +1);
    int result = runModal();
    destroyPages();
    return result;
}

// Gives each page its own answers; without an active page the sheet's name is used.
QString WizardSheet::answerName() const {
    WizardPage* p = activePage();
    return p ? p->objectName() : objectName();
}

QWidget* WizardSheet::answerRoot() { return activePage() ? static_cast<QWidget*>(activePage()) : this; }

}  // namespace pvo::ui
