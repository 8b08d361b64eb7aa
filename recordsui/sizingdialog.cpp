/*
 * Keeps the child controls of a resizable dialog in step with its size. AnchorControl measures a
 * control once against the size of that moment and stores the offsets from its anchor points; each
 * later resize works the rectangle out afresh from them, so rounding does not build up. A resize
 * arranges nothing until onInitDialog has run. Placement is saved by done() only after
 * EnablePlacementSave.
 */
#include "recordsui/sizingdialog.h"

#include <QResizeEvent>
#include <QSizeGrip>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "recordsui/helpers.h"

namespace quessel {

// In an area 200 wide, a control at x 10 and 80 wide, anchored at 100 per cent, gets the offsets
// -190 and -110. At a width of 300 arrangedRect puts it from 110 to 190, still 80 wide.
Layout anchorLayout(const QRect& c, int w, int h, Anchor tl, Anchor br) {
    if (br.x == ANCHOR_NONE.x && br.y == ANCHOR_NONE.y) br = tl;
    // QRect::right() is x plus width minus one, so the outer edges are worked out here.
    const int right = c.x() + c.width(), bottom = c.y() + c.height();
    return {tl, br,
            QRect(QPoint(c.x() - w * tl.x / 100, c.y() - h * tl.y / 100),
                  QPoint(right - w * br.x / 100, bottom - h * br.y / 100))};
}

QRect arrangedRect(const Layout& l, int w, int h) {
    const int left = w * l.topLeft.x / 100 + l.margins.left(), top = h * l.topLeft.y / 100 + l.margins.top();
    const int right = w * l.bottomRight.x / 100 + l.margins.right();
    const int bottom = h * l.bottomRight.y / 100 + l.margins.bottom();
    return QRect(left, top, right - left, bottom - top);
}

CSizingDialog::CSizingDialog(QWidget* parent, const char* objectName) : Dialog(parent, objectName) {}

CSizingDialog::~CSizingDialog() = default;

void CSizingDialog::onInitDialog() {
    grip_ = new QSizeGrip(this);
    grip_->resize(grip_->sizeHint());
    grip_->move(width() - grip_->width(), height() - grip_->height());
    setMinimumSize(size());  // never smaller than the template
    initialised_ = true;
}

void CSizingDialog::AnchorControl(QWidget* control, Anchor topLeft, Anchor bottomRight) {
    records_.push_back({control, anchorLayout(control->geometry(), width(), height(), topLeft, bottomRight)});
}

void CSizingDialog::ArrangeControls() {
    for (const Record& r : records_) {
        QRect target = arrangedRect(r.layout, width(), height());
        if (target != r.control->geometry()) r.control->setGeometry(target);
    }
    if (grip_) {
        grip_->move(width() - grip_->width(), height() - grip_->height());
        grip_->setVisible(!isMaximized());
        grip_->raise();
    }
}

void CSizingDialog::resizeEvent(QResizeEvent* event) {
    Dialog::resizeEvent(event);
    if (initialised_) ArrangeControls();
}

void CSizingDialog::EnablePlacementSave(const std::string& section, const std::string& entry) {
    section_ = section;
    entry_ = entry;
    saving_ = true;
    LoadPlacement();
}

void CSizingDialog::SavePlacement() {
    // Opening the key is inside the try as well: a standard exception is logged and done() goes on
    // to close the dialog.
    try {
        pvo::registry::Key key = profile();
        pvo::ui::savePlacement(this, key, section_, entry_);
    } catch (const std::exception& e) {
        debugLine(std::string("KvTools: CSizingDialog::SavePlacement(), ") + e.what() + "\n");
    }
}

bool CSizingDialog::LoadPlacement() {
    // A value of fewer than six integers leaves the dialog where the template puts it.
    return pvo::ui::loadPlacement(this, profile(), section_, entry_);
}

void CSizingDialog::done(int result) {
    if (saving_) SavePlacement();  // the window goes when the dialog ends
    Dialog::done(result);
}

}  // namespace quessel
