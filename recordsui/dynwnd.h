#pragma once
// One input row of the record profile page: a label and the input control
// that the field's description asks for, with its lists from the records
// server, its initial value and the value text it hands back.

#include <QRect>
#include <cstdint>
#include <string>

#include "recordsui/profilelogic.h"

class QWidget;
class QLabel;
class QComboBox;
class QListWidget;
class QCheckBox;
class QFont;
class Qvrinterfaces;

namespace quessel {

// The check box beside a pick list that switches between the user's entries
// (unchecked) and all entries of the pick list (checked).
class CFullListButton {
public:
    CFullListButton(Qvrinterfaces* session, const char* host, std::int32_t pickListId, QListWidget* listBox,
                    QComboBox* combo);
    void create(QWidget* parent, const QRect& rect, int id);
    void OnClicked();
    QCheckBox* widget() const { return box_; }

private:
    Qvrinterfaces* session_;
    const char* host_;
    std::int32_t pickListId_;
    QListWidget* listBox_;
    QComboBox* combo_;
    QCheckBox* box_ = nullptr;
};

class CDynWnd {
public:
    CDynWnd(const char* host, Qvrinterfaces* session, QWidget* parent, const FieldSpec& spec, unsigned controlId,
            const QFont& font);
    virtual ~CDynWnd();
    CDynWnd(const CDynWnd&) = delete;
    CDynWnd& operator=(const CDynWnd&) = delete;

    // Makes the label in `label` and the control in (or below) `control`,
    // then moves both down by the row's height. May raise a COM error.
    void Create(QRect& label, QRect& control);

    std::string GetValue() const;
    bool IsValueValid() const;
    // The text the input control shows, for a control of the edit kind.
    void setText(const std::string& text);

    // The value the row was built with (the structure's, the defaults' or the caller's).
    const std::string& initialValue() const { return spec_.value; }
    std::int32_t number() const { return spec_.number; }
    const std::string& caption() const { return spec_.caption; }
    std::int32_t controlStyle() const { return spec_.controlStyle; }
    bool required() const { return spec_.required; }
    bool isRequired() const { return spec_.required || spec_.controlStyle == 1; }
    QWidget* input() const { return input_; }
    QLabel* label() const { return label_; }
    CFullListButton* fullListButton() const { return fullList_; }

private:
    void SetListSelections();
    void SelectComboEntry();
    QComboBox* FillComboFromList(const QRect& rect, const std::string& xml, const char* textAttr, const char* idAttr);
    void makePickList(QRect control, const QRect& dropDown);
    std::string editText() const;

    const char* host_;
    Qvrinterfaces* session_;
    QWidget* parent_;
    FieldSpec spec_;
    unsigned controlId_;
    const QFont& font_;
    QLabel* label_ = nullptr;
    QWidget* input_ = nullptr;
    CFullListButton* fullList_ = nullptr;
};

bool isSystemList(std::int32_t number);

}  // namespace quessel
