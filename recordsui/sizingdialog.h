#pragma once
// The base of the records dialogs that the user may resize: child controls
// move and stretch by anchors given in per cent of the client area, a size
// grip sits in the bottom-right corner, the dialog never gets smaller than
// it was when it opened, and its placement can be kept in the application
// profile.

#include <QRect>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class QSizeGrip;

namespace quessel {

struct Anchor {
    int x, y;  // per cent of the client width and height; -1, -1 = none
};
inline constexpr Anchor ANCHOR_TOP_LEFT{0, 0}, ANCHOR_TOP_CENTER{50, 0}, ANCHOR_TOP_RIGHT{100, 0},
    ANCHOR_MIDDLE_LEFT{0, 50}, ANCHOR_MIDDLE_CENTER{50, 50}, ANCHOR_MIDDLE_RIGHT{100, 50}, ANCHOR_BOTTOM_LEFT{0, 100},
    ANCHOR_BOTTOM_CENTER{50, 100}, ANCHOR_BOTTOM_RIGHT{100, 100}, ANCHOR_NONE{-1, -1};

// One anchored control: its edges' offsets from their anchor points.
struct Layout {
    Anchor topLeft, bottomRight;
    QRect margins;  // left, top of the first anchor; right, bottom of the second (as x1, y1, x2, y2)
};

// The offsets of a control in a client area of w × h (divisions truncate toward zero).
Layout anchorLayout(const QRect& control, int w, int h, Anchor topLeft, Anchor bottomRight = ANCHOR_NONE);
// Where the control goes in a client area of w × h.
QRect arrangedRect(const Layout& layout, int w, int h);

class CSizingDialog : public pvo::ui::Dialog {
public:
    CSizingDialog(QWidget* parent, const char* objectName);
    ~CSizingDialog() override;

    void AnchorControl(QWidget* control, Anchor topLeft, Anchor bottomRight = ANCHOR_NONE);
    // Keeps the placement under section and entry, and restores it now.
    void EnablePlacementSave(const std::string& section, const std::string& entry);
    void ArrangeControls();
    void SavePlacement();
    bool LoadPlacement();

protected:
    // Derived dialogs call this first in their own onInitDialog, then anchor their controls.
    void onInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    struct Record {
        QWidget* control;
        Layout layout;
    };
    std::vector<Record> records_;
    QSizeGrip* grip_ = nullptr;
    std::string section_, entry_;
    bool saving_ = false, initialised_ = false;
};

}  // namespace quessel
