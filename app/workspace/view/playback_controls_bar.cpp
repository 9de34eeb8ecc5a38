/*
 * Shows the playback state as a row of controls and passes the user's actions back to
 * VideoWorkspaceState. Data runs in a circle: a control calls the state, the state signals a
 * change, and rebuild reads all values afresh and writes them into the widgets with the sliders'
 * signals blocked. Each rebuild then chooses the controls that fit the width and renews the marker
 * chips if their data changed. The chips tell a tap from a long press themselves and only emit
 * signals; the bar decides what these do.
 */
#include "workspace/view/playback_controls_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/canvas_shape_bar.h"

namespace orvelle {

namespace {

constexpr int kMarkerChipWidth = 16;
constexpr int kMarkerChipHeight = 14;
constexpr uint32_t kSelectedMarkerArgb = 0xFFF43F5E;
constexpr int kBarSideMargin = 8;
constexpr int kRowSpacing = 6;

QToolButton* controlsButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    // The fixed size also becomes the button's minimum width, which rowWidth falls back on when
    // the size hint is smaller.
    button->setIconSize(QSize(20, 20));
    return button;
}

}  // namespace

// The marker and the selected look are fixed for the chip's life. A change of either is shown by
// new chips, made in rebuildMarkers.
ResetMarkerChip::ResetMarkerChip(const ResetMarker& marker, bool selected, std::function<int64_t()> nowMs,
                                 QWidget* parent)
    : QWidget(parent), marker_(marker), selected_(selected), nowMs_(std::move(nowMs)) {
    setObjectName(resetMarkerKey(marker));
    setToolTip(resetMarkerTooltip(marker));
    setFixedSize(kMarkerChipWidth, kMarkerChipHeight);
    setCursor(Qt::PointingHandCursor);
}

void ResetMarkerChip::paintEvent(QPaintEvent*) {
    const ResetMarkerLook look = resetMarkerLook(marker_.kind);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal outline = selected_ ? 2.0 : 1.0;
    painter.setPen(QPen(selected_ ? QColor(Qt::white) : QColor(0, 0, 0, 140), outline));
    painter.setBrush(QColor::fromRgba(selected_ ? kSelectedMarkerArgb : look.argb));
    // A stroke is centred on its path, so the rectangle shrinks by half the pen width to keep the
    // outline inside the chip: 1 px for the selected outline of 2, half a pixel otherwise.
    painter.drawRoundedRect(QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(selected_ ? QColor(Qt::white) : QColor(0x0F, 0x17, 0x2A));
    painter.drawText(rect(), Qt::AlignCenter, look.letter);
}

void ResetMarkerChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The press time also identifies the press, which the timer below uses to recognise its own.
    const int64_t pressed = nowMs_();
    pressedAt_ = pressed;
    // A press still held at the long-press time removes the marker without waiting for the
    // release; the release then does nothing.
    QTimer::singleShot(kLongPressMs, this, [this, pressed] {
        // A release clears pressedAt_ and a new press replaces it, so an outdated timer does
        // nothing: after presses at 1000 and 1200, the first timer finds 1200 instead of 1000. The
        // clock is asked as well, since the timer may fire a little early; the release then
        // decides.
        if (pressedAt_ == pressed && nowMs_() - pressed >= kLongPressMs) {
            pressedAt_.reset();
            emit longPressed(marker_);
        }
    });
}

void ResetMarkerChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) {
        return;
    }
    const int64_t held = nowMs_() - *pressedAt_;
    // Cleared before the position test, so that a release outside the chip cancels the press
    // altogether.
    pressedAt_.reset();
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    // Catches a long press whose timer has not acted yet, for instance when the event loop was
    // busy.
    if (held >= kLongPressMs) {
        emit longPressed(marker_);
    } else {
        emit tapped(marker_);
    }
}

PlaybackControlsBar::PlaybackControlsBar(VideoWorkspaceState& state, std::function<int64_t()> nowMs, QWidget* parent)
    : QWidget(parent), state_(state), nowMs_(std::move(nowMs)) {
    setObjectName(QStringLiteral("playbackControls"));
    // Without a clock from the caller a steady one is used, so that a change of the system time
    // cannot turn a tap into a long press. The chips share this clock.
    if (!nowMs_) {
        nowMs_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    // The strip sits on the dark preview card, in the normal view and over the fullscreen picture.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#playbackControls { background: %1; } #playbackControls QLabel, "
                                 "#playbackControls QToolButton { color: %2; }")
                      .arg(QColor::fromRgba(theme::kSurface).name(), QColor::fromRgba(theme::kText).name()));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(kBarSideMargin, 2, kBarSideMargin, 2);
    outer_->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    outer_->addLayout(row, 1);
    row_ = row;

    play_ = controlsButton(QStringLiteral("playPauseButton"), this);
    row->addWidget(play_);
    position_ = new QLabel(this);
    position_->setObjectName(QStringLiteral("playbackPosition"));
    // Digits of one width, so that the clock does not jitter as it counts.
    QFont tabular = position_->font();
    tabular.setFamilies({QStringLiteral("DejaVu Sans Mono")});
    // If the named family is missing, the hint asks for another font with digits of equal width.
    tabular.setStyleHint(QFont::Monospace);
    position_->setFont(tabular);
    row->addWidget(position_);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    markerStrip_ = new QWidget(this);
    markerStrip_->setObjectName(QStringLiteral("resetMarkerStrip"));
    markerStrip_->setFixedHeight(kMarkerStripHeight);
    column->addWidget(markerStrip_);
    seek_ = new QSlider(Qt::Horizontal, this);
    seek_->setObjectName(QStringLiteral("seekSlider"));
    seek_->setMinimumWidth(kMinSeekWidth);
    column->addWidget(seek_);
    hint_ = new QLabel(QStringLiteral("Reset markers: tap to jump, long-press to remove."), this);
    hint_->setObjectName(QStringLiteral("resetMarkerHint"));
    hint_->setWordWrap(true);
    hint_->setStyleSheet(QStringLiteral("font-size: 10px; color: rgba(255,255,255,150);"));
    column->addWidget(hint_);
    row->addLayout(column, 1);
    seekColumn_ = column;
    // Holds the seek slider's place in the row while the slider runs on its own line.
    rowGap_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(rowGap_);

    removeMarker_ = new QToolButton(this);
    removeMarker_->setObjectName(QStringLiteral("reset-marker-delete"));
    removeMarker_->setText(QStringLiteral("Remove"));
    removeMarker_->setIcon(theme::glyphIcon(theme::glyph::deleteGlyph, QColor::fromRgba(theme::kText), 16));
    removeMarker_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(removeMarker_);
    duration_ = new QLabel(this);
    duration_->setObjectName(QStringLiteral("playbackDuration"));
    duration_->setFont(tabular);
    row->addWidget(duration_);

    mute_ = controlsButton(QStringLiteral("muteButton"), this);
    row->addWidget(mute_);
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName(QStringLiteral("volumeSlider"));
    volume_->setRange(0, 100);
    volume_->setFixedWidth(kVolumeSliderWidth);
    row->addWidget(volume_);

    shapeBar_ = new CanvasShapeBar(state_, this);
    row->addWidget(shapeBar_, 0, Qt::AlignRight);
    rotate_ = controlsButton(QStringLiteral("rotateButton"), this);
    rotate_->setText(QStringLiteral("⟳"));
    rotate_->setToolTip(QStringLiteral("Rotate 90°"));
    row->addWidget(rotate_);
    fullscreenButton_ = controlsButton(QStringLiteral("fullscreenButton"), this);
    row->addWidget(fullscreenButton_);

    connect(play_, &QToolButton::clicked, this, [this] { state_.togglePlayPause(); });
    // valueChanged also covers the keyboard and the wheel. It fires for changes made in code too,
    // which is why rebuild blocks the slider's signals.
    connect(seek_, &QSlider::valueChanged, this, [this](int value) { state_.seekTimelineMs(value); });
    connect(removeMarker_, &QToolButton::clicked, this, [this] { state_.removeSelectedResetMarker(); });
    connect(mute_, &QToolButton::clicked, this, [this] { state_.toggleMute(); });
    connect(volume_, &QSlider::valueChanged, this, [this](int value) { state_.setVolume(value); });
    connect(rotate_, &QToolButton::clicked, this, [this] { state_.rotateClip90(); });
    // Only asks for the switch. fullscreen_ itself changes in setFullscreen, which has to be
    // called back with the result.
    connect(fullscreenButton_, &QToolButton::clicked, this, [this] { state_.setFullscreen(!fullscreen_); });
    connect(&state_, &VideoWorkspaceState::changed, this, &PlaybackControlsBar::rebuild);
    connect(&state_, &VideoWorkspaceState::playbackViewChanged, this, &PlaybackControlsBar::rebuild);
    rebuild();
}

void PlaybackControlsBar::setFullscreen(bool fullscreen) {
    if (fullscreen_ != fullscreen) {
        fullscreen_ = fullscreen;
        rebuild();
    }
}

void PlaybackControlsBar::rebuild() {
    // Nothing is read from a state that is not mounted; the widgets keep what they last showed.
    if (!state_.isMounted()) {
        return;
    }
    const PlaybackControlsValues values = state_.playbackControlsValues(fullscreen_);
    const bool playing = state_.isPlaying();
    setGlyphIcon(play_, playing ? theme::glyph::pause : theme::glyph::playArrow);
    play_->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    play_->setEnabled(values.controlsEnabled);
    position_->setText(values.positionText);
    duration_->setText(values.durationText);
    {
        // A rebuild shows the position; only the user's moves seek.
        const QSignalBlocker blocker(seek_);
        // The range goes first, because a slider cuts its value to the current range: 45000 would
        // become 10000 under the maximum of a previous 10-second clip. The slider counts in int
        // milliseconds, so longer times are capped at about 24.8 days.
        seek_->setRange(0, static_cast<int>(std::min<int64_t>(values.sliderMaximum, INT32_MAX)));
        seek_->setValue(static_cast<int>(std::min<int64_t>(values.sliderValue, INT32_MAX)));
    }
    seek_->setEnabled(values.canSeek);
    hint_->setVisible(!values.markers.empty());
    const std::optional<SelectedResetMarker>& selected = state_.selectedResetMarker();
    // Only noted here. fitToWidth shows or hides the button, since it also depends on the room
    // left.
    removeMarkerWanted_ = selected.has_value();
    removeMarker_->setEnabled(state_.markersEditable());

    const double volume = std::clamp(state_.volume(), 0.0, 100.0);
    // 0 gives the off glyph, anything above 0 and below 50 the low one, and 50 or more the high
    // one.
    setGlyphIcon(mute_, volume <= 0.0  ? theme::glyph::volumeOff
                        : volume < 50.0 ? theme::glyph::volumeDown
                                        : theme::glyph::volumeUp);
    mute_->setToolTip(volume > 0.0 ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
    mute_->setEnabled(values.controlsEnabled);
    {
        const QSignalBlocker blocker(volume_);
        // The slider holds whole numbers, so 49.6 is shown as 50. With its signals blocked, the
        // rounded number is not written back to the state.
        volume_->setValue(static_cast<int>(std::lround(volume)));
    }
    volume_->setEnabled(values.controlsEnabled);
    rotate_->setEnabled(values.controlsEnabled);
    setGlyphIcon(fullscreenButton_, fullscreen_ ? theme::glyph::fullscreenExit : theme::glyph::fullscreen);
    fullscreenButton_->setToolTip(fullscreen_ ? QStringLiteral("Exit fullscreen")
                                              : QStringLiteral("Fullscreen preview"));
    shapeBar_->rebuild();
    // Must come after the hint's visibility, removeMarkerWanted_ and the clock texts are set,
    // because the widths it adds up depend on them.
    fitToWidth();
    rebuildMarkers(values.markers, static_cast<double>(values.sliderMaximum));
}

// A new icon invalidates the button's size and has the bar laid out again, and the bar is rebuilt
// on every published position: the icon is set only when it is another one. The icons are the
// icon font's glyphs in the bar's text colour: the style's own media icons are drawn dark, for a
// light window, and vanish on the dark preview card.
void PlaybackControlsBar::setGlyphIcon(QToolButton* button, char16_t glyph) {
    // The property is unset at first, so the first call sets an icon in any case. It remembers the
    // glyph only: a new icon size or colour alone would not renew the icon.
    const QVariant shown = button->property(kShownIconProperty);
    if (shown.isValid() && shown.toInt() == static_cast<int>(glyph)) {
        return;
    }
    button->setIcon(theme::glyphIcon(glyph, QColor::fromRgba(theme::kText), button->iconSize().height()));
    button->setProperty(kShownIconProperty, static_cast<int>(glyph));
}

// The controls that are never hidden. Their total width decides whether the slider needs its own
// line, and it is also the bar's minimum width.
std::vector<QWidget*> PlaybackControlsBar::keptControls() const {
    return {play_, position_, duration_, mute_, fullscreenButton_};
}

// Tells the height for a given width without laying the bar out. The test has to match the one for
// ownLine in fitToWidth, or the reserved height would not suit the layout that is then chosen.
int PlaybackControlsBar::heightAtWidth(int width, int rowHeight) const {
    if (rowWidth(keptControls(), true) <= width) {
        return rowHeight;
    }
    int line = kMarkerStripHeight + seek_->sizeHint().height();
    if (hint_->isVisibleTo(this)) {
        // The hint wraps, so its height depends on the width left between the side margins; the
        // lower bound of 1 keeps that width positive in a very narrow bar.
        line += hint_->heightForWidth(std::max(1, width - 2 * kBarSideMargin));
    }
    return rowHeight + line;
}

// Adds the margins, the natural widths and one gap fewer than there are items. With three buttons
// of 32 and two clocks of 60, the row without the slider needs 16 + 216 + 4 * 6 = 256; a seek
// column of 200 makes it 16 + 416 + 5 * 6 = 462.
int PlaybackControlsBar::rowWidth(const std::vector<QWidget*>& shown, bool withSeek) const {
    int width = 2 * kBarSideMargin;
    int items = withSeek ? 1 : 0;
    if (withSeek) {
        width += std::max(kMinSeekWidth, seekColumn_->sizeHint().width());
    }
    for (const QWidget* widget : shown) {
        // A fixed-size button reports a smaller hint than the size it keeps.
        width += std::max(widget->sizeHint().width(), widget->minimumWidth());
        ++items;
    }
    return width + std::max(0, items - 1) * kRowSpacing;
}

// The row never squeezes a control below its natural size (squeezed, the clocks lose digits and
// the buttons ride over each other): where the width runs short, the least needed controls step
// aside, first the canvas shape bar, then the volume slider, the rotate button and the marker's
// Remove button. Play, the two clocks, mute and fullscreen always stay; when even they leave the
// seek slider less than its usable width, the slider moves to its own line above them.
void PlaybackControlsBar::fitToWidth() {
    // Before the bar is shown its width is not yet the one it gets.
    if (fitting_ || !isVisible()) {
        return;
    }
    // Hiding controls and moving the slider can resize the bar and so call this method again; the
    // flag stops such a nested run.
    fitting_ = true;
    const int available = width();
    std::vector<QWidget*> shown = keptControls();
    // Decided from the kept controls alone, so an optional control can never push the slider off
    // the row.
    const bool ownLine = rowWidth(shown, true) > available;
    // Most wanted first.
    const std::vector<QWidget*> optional{removeMarker_, rotate_, volume_, shapeBar_};
    std::vector<QWidget*> kept;
    bool room = true;
    for (QWidget* widget : optional) {
        // Without a selected marker the button takes no room from the others. It is also missing
        // from kept, so the loop below hides it.
        if (widget == removeMarker_ && !removeMarkerWanted_) {
            continue;
        }
        shown.push_back(widget);
        // Once one control does not fit, the less wanted ones after it are left out as well, even
        // if they are narrower. With 500 px available and 440 in use, the rotate button fits at
        // 440 + 32 + 6 = 478; if the volume slider then does not, the shape bar is not shown
        // either.
        room = room && rowWidth(shown, !ownLine) <= available;
        if (!room) {
            shown.pop_back();
        } else {
            kept.push_back(widget);
        }
    }
    for (QWidget* widget : optional) {
        const bool keep = std::find(kept.begin(), kept.end(), widget) != kept.end();
        // Changing visibility causes a new layout, so it is touched only where it differs.
        // isVisibleTo gives the widget's own setting, whatever the state of the bar's parents.
        if (widget->isVisibleTo(this) != keep) {
            widget->setVisible(keep);
        }
    }
    setSeekOnOwnLine(ownLine);
    fitting_ = false;
}

void PlaybackControlsBar::setSeekOnOwnLine(bool ownLine) {
    if (ownLine == seekOnOwnLine_) {
        return;
    }
    seekOnOwnLine_ = ownLine;
    if (ownLine) {
        row_->removeItem(seekColumn_);
        // insertLayout refuses a layout that still has a parent, so the column is released first.
        // Its widgets remain children of the bar throughout.
        seekColumn_->setParent(nullptr);
        outer_->insertLayout(0, seekColumn_);
        // With the slider gone, the gap takes up the spare width and keeps the controls after it
        // at the right-hand side.
        rowGap_->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    } else {
        outer_->removeItem(seekColumn_);
        seekColumn_->setParent(nullptr);
        // Back to its original place directly after the position clock, with the stretch that lets
        // it take the spare width.
        row_->insertLayout(row_->indexOf(position_) + 1, seekColumn_, 1);
        rowGap_->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
    // A spacer's changed size has no effect until its layout is invalidated. updateGeometry then
    // tells the surrounding layout that the bar's size needs have changed.
    row_->invalidate();
    outer_->invalidate();
    updateGeometry();
}

QSize PlaybackControlsBar::minimumSizeHint() const {
    // What the bar needs at its narrowest (the slider on its own line): it gives way below its
    // full row, so a narrow workspace is never pushed wider by it.
    const int narrowest = rowWidth(keptControls(), false);
    return {narrowest, QWidget::minimumSizeHint().height()};
}

void PlaybackControlsBar::rebuildMarkers(const std::vector<ResetMarker>& markers, double durationMs) {
    const std::optional<SelectedResetMarker>& selected = state_.selectedResetMarker();
    const auto sameList = [](const std::vector<ResetMarker>& a, const std::vector<ResetMarker>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ResetMarker& x, const ResetMarker& y) {
            return x.kind == y.kind && x.timeMs == y.timeMs;
        });
    };
    // Compared by kind and time, like the list. The selection counts as well, because a chip
    // cannot change its look after it is made.
    const bool sameSelection =
        selected.has_value() == shownSelection_.has_value() &&
        (!selected || (selected->kind == shownSelection_->kind && selected->timeMs == shownSelection_->timeMs));
    // Position publishes rebuild the bar many times a second; the chips change only with the points.
    if (sameList(markers, shownMarkers_) && sameSelection && durationMs == markerDurationMs_) {
        return;
    }
    shownMarkers_ = markers;
    shownSelection_ = selected;
    markerDurationMs_ = durationMs;
    for (ResetMarkerChip* chip : chips_) {
        // A chip may be retired while its own signal is still being handled, with its marker
        // passed along by reference. Deleting it at once would leave that handler with a dangling
        // reference.
        chip->deleteLater();
    }
    chips_.clear();
    for (const ResetMarker& marker : markers) {
        auto* chip = new ResetMarkerChip(marker, selected && sameResetMarker(*selected, marker), nowMs_, markerStrip_);
        connect(chip, &ResetMarkerChip::tapped, this,
                [this](const ResetMarker& tapped) { state_.selectResetMarker(tapped); });
        connect(chip, &ResetMarkerChip::longPressed, this, [this](const ResetMarker& pressed) {
            // Asked at the moment of the long press, because chips stay in place while editing may
            // be switched on or off.
            if (state_.markersEditable()) {
                state_.removeResetPoint(pressed);
            }
        });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        chip->show();
        chips_.push_back(chip);
    }
    placeMarkers();
}

void PlaybackControlsBar::placeMarkers() {
    const double width = markerStrip_->width();
    for (ResetMarkerChip* chip : chips_) {
        const double fraction =
            markerDurationMs_ > 0.0 ? std::clamp(chip->marker().timeMs / markerDurationMs_, 0.0, 1.0) : 0.0;
        // Centres the chip on its time. A marker at 30 s of 120 s on a strip of 400 px has the
        // fraction 0.25, so its left edge goes to 100 - 8 = 92. Times beyond the end are held at
        // the end, and a zero duration puts the chips at the start.
        chip->move(static_cast<int>(std::lround(fraction * width - kMarkerChipWidth / 2.0)), 1);
    }
}

void PlaybackControlsBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The calls made before the bar was shown returned without doing anything, so the first real
    // fitting happens here.
    fitToWidth();
}

void PlaybackControlsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitToWidth();
    // The chips sit at pixel positions outside any layout, so each new width needs them placed
    // again.
    placeMarkers();
}

}  // namespace orvelle
