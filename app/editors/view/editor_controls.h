#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "theme/view/switch_row.h"

class QButtonGroup;

namespace orvelle {

// Small controls shared by the settings editors. Each shows the state its owner sets and reports
// the user's gesture; a click never changes the shown state by itself, so the control always
// shows what the project holds (a click whose edit changes nothing leaves it as it was).

// A chip: a rounded, selectable label button.
class ChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, QWidget* parent = nullptr);

protected:
    void nextCheckState() override {}
};

// A row of segments of which one is selected; emits `segmentClicked` with the segment's index.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    // One segment per text, in order; none selected.
    explicit SegmentedControl(const QStringList& texts, QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const;
    QAbstractButton* segment(int index) const;
    int count() const { return static_cast<int>(segments_.size()); }

signals:
    void segmentClicked(int index);

private:
    std::vector<ChoiceChip*> segments_;
};

// A small bold caption above a control.
QLabel* editorHeading(const QString& text, QWidget* parent = nullptr);
// A small note in the muted text colour, wrapped.
QLabel* editorNote(const QString& text, QWidget* parent = nullptr);
// A one-pixel divider line.
QWidget* editorDivider(QWidget* parent = nullptr);

// The style sheet of the settings editors (chips, segments, fields, sliders, cards).
QString settingsEditorStyleSheet();

// Whether `widget` itself was hidden by a hide() (a card body kept while another shows), as
// opposed to one not shown yet or inside a hidden parent: such a body skips its refreshes and
// catches up in its showEvent.
bool hiddenAside(const QWidget& widget);

}  // namespace orvelle
