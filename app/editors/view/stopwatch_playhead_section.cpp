/*
 * Shows a ready-made playhead state and turns two button clicks into marker requests. The owner
 * pushes a state through showState, which fills in the texts, the icon and the enabled flags, and
 * keeps the toggle's current action. A click passes an action to the callback given at
 * construction; nothing on screen changes until the owner pushes the next state.
 */
#include "editors/view/stopwatch_playhead_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "canvas/paint/font_registry.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kReadingPixelSize = 28;
constexpr int kButtonIconSize = 18;

}  // namespace

StopwatchPlayheadSection::StopwatchPlayheadSection(MarkerRequest requestMarker, QWidget* parent)
    : QWidget(parent),
      requestMarker_(std::move(requestMarker)),
      reading_(new QLabel(this)),
      status_(new QLabel(this)),
      toggle_(new QPushButton(this)),
      reset_(new QPushButton(QStringLiteral("Reset here"), this)) {
    // The section's own looks are style sheets of its own: the right-hand panel that hosts it
    // styles every widget under it (13 px text), and a host's style sheet beats a font or palette
    // set on a child, but never the child's own style sheet.
    QFont readingFont(QString::fromLatin1(kMonospaceFontFamily));
    readingFont.setPixelSize(kReadingPixelSize);
    readingFont.setStyleHint(QFont::Monospace);
    reading_->setFont(readingFont);
    reading_->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px;")
                                .arg(QString::fromLatin1(kMonospaceFontFamily))
                                .arg(kReadingPixelSize));
    // Plain text keeps QLabel from guessing at rich text in the strings it is given.
    reading_->setTextFormat(Qt::PlainText);
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    // QColor::name() yields #RRGGBB, the form a style sheet takes; the five names fill %1 to %5 in
    // order.
    const QString buttonLook =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 6px 12px; }"
                       "QPushButton:hover { border-color: %4; }"
                       "QPushButton:disabled { color: %5; }")
            .arg(QColor(theme::kSurface).name(), QColor(theme::kText).name(), QColor(theme::kDivider).name(),
                 QColor(theme::kSecondary).name(), QColor(theme::kSmallText).name());
    for (QPushButton* button : {toggle_, reset_}) button->setStyleSheet(buttonLook);
    toggle_->setIconSize(QSize(kButtonIconSize, kButtonIconSize));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(toggle_);
    buttons->addWidget(reset_);
    buttons->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(reading_);
    column->addWidget(status_);
    column->addLayout(buttons);

    // Reads toggleAction_ at click time, so one connection serves start and stop alike. Both
    // connections call requestMarker_ without a test, so it has to hold a callable: invoking an
    // empty std::function throws.
    connect(toggle_, &QPushButton::clicked, this, [this] { requestMarker_(toggleAction_); });
    connect(reset_, &QPushButton::clicked, this, [this] { requestMarker_(StopwatchAction::reset); });
}

void StopwatchPlayheadSection::showState(const StopwatchPlayheadState& state) {
    reading_->setText(QString::fromStdString(state.readingText));
    status_->setText(QString::fromStdString(state.statusText));
    // The icon is rebuilt only when the action changes, since this can run on every playhead move.
    // toggleAction_ begins as start, so a first state that also says start would look unchanged;
    // the null-icon test makes sure it still gets its icon.
    if (toggleAction_ != state.toggleAction || toggle_->icon().isNull()) {
        toggleAction_ = state.toggleAction;
        // Every action other than stop gets the play arrow; the label tells starting from
        // resuming.
        toggle_->setIcon(
            theme::glyphIcon(state.toggleAction == StopwatchAction::stop ? theme::glyph::stop : theme::glyph::playArrow,
                             QColor(theme::kText), kButtonIconSize));
    }
    toggle_->setText(QString::fromStdString(state.toggleLabel));
    toggle_->setEnabled(state.toggleEnabled);
    reset_->setEnabled(state.resetEnabled);
}

}  // namespace orvelle
