/*
 * Builds the push-button chips, segment rows, captions, notes and dividers of the settings
 * editors, and the style sheet that gives them their look. The two halves meet in dynamic
 * properties: the builders tag widgets with names such as "chip", "segment" or "note", and the
 * sheet's selectors match those tags, so a renamed tag must change on both sides. Selection runs
 * one way: a click travels out as segmentClicked, and the highlight moves when the owner calls
 * setSelectedIndex.
 */
#include "editors/view/editor_controls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "theme/paint/studio_theme.h"

namespace orvelle {

ChoiceChip::ChoiceChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Checkable gives the chip a checked look, while the empty nextCheckState override keeps a
    // click from toggling it; setChecked is what changes it.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setProperty("chip", true);
}

SegmentedControl::SegmentedControl(const QStringList& texts, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int index = 0; index < texts.size(); ++index) {
        auto* segment = new ChoiceChip(texts[index], this);
        // An invalid QVariant removes the dynamic property the chip constructor set, so the
        // segment matches the "segment" selectors alone.
        segment->setProperty("chip", QVariant());
        segment->setProperty("segment", true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(segment, &QAbstractButton::clicked, this, [this, index] { emit segmentClicked(index); });
        layout->addWidget(segment);
        segments_.push_back(segment);
    }
}

// Sets every segment, so at most one ends up checked. An index outside the row, such as -1, clears
// the selection.
void SegmentedControl::setSelectedIndex(int index) {
    for (int at = 0; at < count(); ++at) {
        segments_[static_cast<std::size_t>(at)]->setChecked(at == index);
    }
}

int SegmentedControl::selectedIndex() const {
    for (int at = 0; at < count(); ++at) {
        if (segments_[static_cast<std::size_t>(at)]->isChecked()) {
            return at;
        }
    }
    return -1;
}

QAbstractButton* SegmentedControl::segment(int index) const {
    // at() throws for an index outside the row; a negative one becomes a huge unsigned value and
    // throws too.
    return segments_.at(static_cast<std::size_t>(index));
}

QLabel* editorHeading(const QString& text, QWidget* parent) {
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("heading", true);
    return heading;
}

QLabel* editorNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setProperty("note", true);
    return note;
}

QWidget* editorDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setProperty("divider", true);
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

QString settingsEditorStyleSheet() {
    // QColor::name() gives "#rrggbb" without alpha, so the theme colours enter the sheet opaque.
    const QString text = QColor::fromRgba(theme::kText).name();
    const QString muted = QColor::fromRgba(theme::kSmallText).name();
    const QString divider = QColor::fromRgba(theme::kDivider).name();
    const QString surface = QColor::fromRgba(theme::kSurface).name();
    const QString primary = QColor::fromRgba(theme::kPrimary).name();
    // The placeholders follow the argument order below: %1 text, %2 muted, %3 divider, %4 surface,
    // %5 primary, %6 page background. A new colour goes at the end, or the numbers shift.
    return QStringLiteral(
               "QWidget { color: %1; font-size: 13px; }"
               "QWidget[settingsEditor=\"true\"] { background: %6; }"
               "QLabel[heading=\"true\"] { font-size: 11px; font-weight: bold; color: %2; }"
               "QLabel[note=\"true\"] { font-size: 11px; color: %2; }"
               "QLabel[error=\"true\"] { font-size: 11px; color: #fca5a5; }"
               "QWidget[divider=\"true\"] { background: %3; }"
               "QPushButton[chip=\"true\"], QPushButton[segment=\"true\"] { background: %4; border: 1px solid %3;"
               " border-radius: 12px; padding: 4px 9px; }"
               "QPushButton[segment=\"true\"] { border-radius: 8px; }"
               "QPushButton[chip=\"true\"]:checked, QPushButton[segment=\"true\"]:checked { background: %5;"
               " color: #000000; border-color: %5; }"
               "QLineEdit, QPlainTextEdit, QComboBox { background: %4; border: 1px solid %3; border-radius: 6px;"
               " padding: 4px 6px; }"
               "QLineEdit:focus, QPlainTextEdit:focus { border-color: %5; }"
               "QFrame[sectionCard=\"true\"] { background: %4; border: 1px solid %3; border-radius: 10px; }")
        .arg(text, muted, divider, surface, primary, QColor::fromRgba(theme::kPageBackground).name());
}

bool hiddenAside(const QWidget& widget) {
    // isHidden() is also true for a child that has not been shown yet; the explicit show/hide
    // attribute separates that case from a real hide().
    return widget.isHidden() && widget.testAttribute(Qt::WA_WState_ExplicitShowHide);
}

}  // namespace orvelle
