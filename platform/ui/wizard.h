#pragma once
// A wizard sheet and its pages with the Windows wizard's rules: each page
// posts the buttons it wants when it becomes active (WIZB_* flags), a page
// that declines activation is skipped in the direction of travel, Back and
// Next ask the page first, Finish ends the sheet only when the page agrees,
// and a page can press the sheet's buttons itself (queued, as a posted
// message would be).

#include <QWidget>
#include <vector>

#include "platform/export.h"
#include "platform/ui/dialog.h"

class QPushButton;
class QLabel;
class QStackedWidget;

namespace pvo::ui {

enum : int { WIZB_BACK = 1, WIZB_NEXT = 2, WIZB_FINISH = 4, WIZB_DISABLEDFINISH = 8 };
enum : int { ID_WIZFINISH = 12325 };
enum class WizardButton { Back, Next, Finish, Cancel, Help };

class WizardSheet;

class PVO_EXPORT WizardPage : public QWidget {
public:
    // objectName names the page in answer files; the title is shown above it.
    WizardPage(const char* objectName, const QString& title);

    // The sheet it was added to (borrowed; null before), its title, and whether onInitDialog ran.
    WizardSheet* sheet() const { return sheet_; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    bool isInitialised() const { return initialised_; }

    // Made once, when the page is first activated (the page's window is created).
    virtual void onInitDialog() {}
    // False declines the page: the sheet goes on in the direction of travel.
    virtual bool onSetActive() { return true; }
    // 0 lets the sheet move on, -1 keeps the page.
    virtual int onWizardBack() { return 0; }
    virtual int onWizardNext() { return 0; }
    // True ends the sheet with Finish.
    virtual bool onWizardFinish() { return true; }
    virtual void onHelp() {}
    // When the sheet closes, for every page that was initialised.
    virtual void onDestroy() {}

private:
    friend class WizardSheet;
    WizardSheet* sheet_ = nullptr;
    QString title_;
    bool initialised_ = false;
};

class PVO_EXPORT WizardSheet : public Dialog {
public:
    // parent: the owner window or null; caption: the window's title.
    explicit WizardSheet(QWidget* parent, const QString& caption = {});
    ~WizardSheet() override;

    // The sheet does not own pages: the caller keeps them alive for run().
    void addPage(WizardPage* page);
    WizardPage* page(int index) const;
    int pageCount() const { return static_cast<int>(pages_.size()); }
    int activeIndex() const { return active_; }
    WizardPage* activePage() const { return page(active_); }

    // flags: WIZB_... bits, the buttons enabled (Finish shown in place of Next with
    // WIZB_FINISH, disabled with WIZB_DISABLEDFINISH). button() is the sheet's own (borrowed).
    void setWizardButtons(int flags);
    int wizardButtons() const { return flags_; }
    void setButtonText(WizardButton b, const QString& text);
    QPushButton* button(WizardButton b) const;
    // Presses a button after the current handler returns, as a user would.
    void pressButton(WizardButton b);

    // Runs the sheet modally from the first page; ID_WIZFINISH, IDCANCEL or
    // kUnattendedFailed. Every initialised page gets onDestroy() before it returns.
    int run();

    QString answerName() const override;
    QWidget* answerRoot() override;

private:
    void activate(int index, int direction);
    void onBack();
    void onNext();
    void onFinish();
    void destroyPages();

    std::vector<WizardPage*> pages_;
    int active_ = -1;
    int flags_ = 0;
    QLabel* titleLabel_;
    QStackedWidget* stack_;
    QPushButton *back_, *next_, *finish_, *cancel_, *help_;
};

}  // namespace pvo::ui
