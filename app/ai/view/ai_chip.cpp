/*
 * Both builders make a new widget under the given parent, name it and give it a style sheet from
 * one shared template. The template takes the selector of the widget's class, so labels and
 * buttons get the same capsule; the starter chip then appends rules for hover, focus and press.
 */
#include "ai/view/ai_chip.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>

#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

// name() writes "#rrggbb" and drops the alpha, so this suits opaque colours; the translucent wash
// is spelled out as rgba() instead.
QString chipRgb(QRgb colour) {
    return QColor::fromRgba(colour).name();
}

// One look for every chip of the pane, under the selector of the widget that wears it.
QString aiChipStyle(const QString& selector, bool highlighted) {
    return QStringLiteral("%1{border-radius:11px;padding:3px 10px;font-size:11px;border:1px solid %2;"
                          "color:%3;background:%4;}")
        .arg(selector, highlighted ? chipRgb(theme::kAccent) : chipRgb(theme::kDivider),
             highlighted ? chipRgb(theme::kAccent) : chipRgb(theme::kText),
             highlighted ? QStringLiteral("rgba(34,211,238,31)") : chipRgb(theme::kSurface));
}

}  // namespace

QLabel* aiBriefChip(const QString& text, bool highlighted, QWidget* parent) {
    auto* chip = new QLabel(text, parent);
    chip->setObjectName(QStringLiteral("aiBriefChip"));
    chip->setTextFormat(Qt::PlainText);
    chip->setStyleSheet(aiChipStyle(QStringLiteral("QLabel"), highlighted));
    return chip;
}

QPushButton* aiStarterChip(const QString& text, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setObjectName(QStringLiteral("aiStarterChip"));
    chip->setCursor(Qt::PointingHandCursor);
    // arg() binds to the second literal alone, since the shared style is already filled in; it
    // replaces each %1 there.
    chip->setStyleSheet(aiChipStyle(QStringLiteral("QPushButton"), false) +
                        QStringLiteral("QPushButton:hover,QPushButton:focus{border-color:%1;}"
                                       "QPushButton:pressed{border-color:%1;background:rgba(34,211,238,31);}")
                            .arg(chipRgb(theme::kAccent)));
    return chip;
}

}  // namespace orvelle
