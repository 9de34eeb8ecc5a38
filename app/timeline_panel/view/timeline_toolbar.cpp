/*
 * Builds the strip of controls above the timeline and keeps it in step with the project. Undo,
 * redo and the zoom buttons act directly on the project or the panel state, while the split,
 * import and record buttons only emit a signal for a listener to act on. The constructor lays the
 * buttons out, connects them and then calls refresh, which runs again on ProjectState::changed to
 * renew the summary text and the enabled state of undo, redo and split.
 */
#include "timeline_panel/view/timeline_toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <cmath>

#include "state/model/project_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/panel_icon_button.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_time_text.h"

namespace orvelle {

namespace {
constexpr QRgb kToolbarBackground = 0xFF0B1424;
constexpr QRgb kToolbarSummaryText = 0xFFCBD5E1;
constexpr QRgb kToolbarButtonGrey = 0xFF94A3B8;
}  // namespace

TimelineToolbar::TimelineToolbar(ProjectState& project, TimelinePanelState& panel, QWidget* parent)
    : QWidget(parent), project_(project), panel_(panel) {
    setFixedHeight(static_cast<int>(kTimelineToolbarHeightPx));
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("timelineToolbar"));
    setStyleSheet(QStringLiteral("#timelineToolbar { background: %1; }").arg(QColor(kToolbarBackground).name()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(theme::glyphIcon(theme::glyph::timeline, QColor(theme::kAccent), 16).pixmap(16, 16));
    row->addWidget(icon);
    summary_ = new QLabel(this);
    QFont font = summary_->font();
    font.setPixelSize(12);
    summary_->setFont(font);
    summary_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kToolbarSummaryText).name()));
    row->addWidget(summary_);

    // addButton appends to the row, so the order of these calls is the order on screen: these
    // three follow the summary, and the stretch below pushes the later five to the right edge.
    undo_ = addButton(theme::glyph::undo, tr("Undo"));
    redo_ = addButton(theme::glyph::redo, tr("Redo"));
    split_ = addButton(theme::glyph::contentCut, tr("Split tool"));
    row->addStretch(1);
    QToolButton* importGps = addButton(theme::glyph::route, tr("Import GPS"));
    QToolButton* importAudio = addButton(theme::glyph::audioFile, tr("Import audio"));
    QToolButton* record = addButton(theme::glyph::mic, tr("Record audio"));
    QToolButton* zoomOut = addButton(theme::glyph::zoomOut, tr("Zoom out"));
    QToolButton* zoomIn = addButton(theme::glyph::zoomIn, tr("Zoom in"));

    connect(undo_, &QToolButton::clicked, this, [this] { project_.undo(); });
    connect(redo_, &QToolButton::clicked, this, [this] { project_.redo(); });
    connect(split_, &QToolButton::clicked, this, &TimelineToolbar::splitToolRequested);
    connect(importGps, &QToolButton::clicked, this, &TimelineToolbar::importGpsRequested);
    connect(importAudio, &QToolButton::clicked, this, &TimelineToolbar::importAudioRequested);
    connect(record, &QToolButton::clicked, this, &TimelineToolbar::recordAudioRequested);
    connect(zoomOut, &QToolButton::clicked, this, [this] { panel_.zoomOut(); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { panel_.zoomIn(); });
    connect(&project_, &ProjectState::changed, this, &TimelineToolbar::refresh);
    // Without this first call the summary would stay empty and the buttons enabled until the
    // project's first change.
    refresh();
}

// Needs the row layout to be installed already, since it appends through layout().
QToolButton* TimelineToolbar::addButton(char16_t glyph, const QString& toolTip) {
    QToolButton* button = panelIconButton(glyph, toolTip, this, kToolbarButtonGrey);
    layout()->addWidget(button);
    return button;
}

// Matches the translated tooltip text exactly, takes the first button found, and gives null when
// none has it.
QToolButton* TimelineToolbar::button(const QString& toolTip) const {
    for (QToolButton* candidate : findChildren<QToolButton*>()) {
        if (candidate->toolTip() == toolTip) return candidate;
    }
    return nullptr;
}

QString TimelineToolbar::summaryText(std::size_t videoClipCount, double endMs) {
    // Each arg call fills the lowest marker left, so the order must stay count, plural, time: 1
    // gives "1 clip", while 0 and 2 give "0 clips" and "2 clips".
    return QStringLiteral("%1 clip%2 · %3")
        .arg(videoClipCount)
        .arg(videoClipCount == 1 ? QString() : QStringLiteral("s"))
        .arg(minutesSecondsText(endMs));
}

void TimelineToolbar::refresh() {
    const Timeline& timeline = *project_.timeline();
    const std::size_t clips = timeline.videoClips->size();
    summary_->setText(summaryText(clips, timeline.endMs()));
    undo_->setEnabled(project_.canUndo());
    redo_->setEnabled(project_.canRedo());
    split_->setEnabled(clips >= 1);
}

}  // namespace orvelle
