/*
 * Shows one audio track's name and mute button and turns mouse and keyboard input into project
 * edits. Mute and rename look the track up again through track(), so they work from the project's
 * present values, while updateFromTrack swaps in a newer track object. The label and the text
 * field share one place in the row, and editing_ decides which is visible. A rename starts with a
 * double click and ends in commitRename, or is dropped when the header is given another track.
 */
#include "timeline_panel/view/editable_audio_track_header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "state/model/project_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/elided_text_label.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

namespace {
constexpr QRgb kAudioHeaderFill = 0xFF131C2E;
constexpr QRgb kAudioHeaderLight = 0xFFE2E8F0;
constexpr QRgb kAudioHeaderDim = 0xFF64748B;
constexpr int kAudioHeaderNamePx = 11;
}  // namespace

EditableAudioTrackHeader::EditableAudioTrackHeader(ProjectState& project, AudioTrack::Ptr track,
                                                   std::function<void()> openAudioPanel, QWidget* parent)
    : QWidget(parent), project_(project), track_(std::move(track)), openAudioPanel_(std::move(openAudioPanel)) {
    // The parameter was moved from in the initialiser list, so the constructor body reads track_
    // instead.
    setObjectName(QStringLiteral("audio-track-header-") + QString::fromStdString(track_->id));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    QFont font = this->font();
    font.setPixelSize(kAudioHeaderNamePx);
    nameLabel_ = new ElidedTextLabel(QString::fromStdString(track_->name), 2, this);
    nameLabel_->setFont(font);
    nameLabel_->setStyleSheet(QStringLiteral("color: #E2E8F0; background: transparent;"));
    // Presses and double clicks on the name pass through the label to this widget's own handlers.
    nameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameField_ = new QLineEdit(QString::fromStdString(track_->name), this);
    nameField_->setFont(font);
    nameField_->setFrame(false);
    nameField_->setTextMargins(0, 0, 0, 0);
    nameField_->setStyleSheet(QStringLiteral("color: #E2E8F0; background: transparent; padding: 0px;"));
    nameField_->setFocusPolicy(Qt::StrongFocus);
    nameField_->hide();
    // The focus loss is delivered to the field, not to this widget, so a filter is needed to see
    // it.
    nameField_->installEventFilter(this);
    connect(nameField_, &QLineEdit::returnPressed, this, &EditableAudioTrackHeader::commitRename);
    muteButton_ = new QToolButton(this);
    muteButton_->setObjectName(QStringLiteral("audio-track-mute"));
    muteButton_->setAutoRaise(true);
    muteButton_->setFocusPolicy(Qt::NoFocus);
    muteButton_->setMinimumSize(28, 28);
    muteButton_->setIconSize(QSize(16, 16));
    connect(muteButton_, &QToolButton::clicked, this, [this] {
        // Looked up at the click, so the toggle inverts the project's present mute state. The
        // explicit this-> is needed because the constructor parameter hides the method's name. The
        // icon is not changed here; that happens in updateFromTrack.
        const AudioTrack::Ptr current = this->track();
        project_.setAudioTrackMuted(current->id, !current->muted);
    });
    row->addWidget(nameLabel_, 1);
    row->addWidget(nameField_, 1);
    row->addWidget(muteButton_);
    refreshMuteButton();
}

// Never null: the constructor needs a non-null track and updateFromTrack turns null away, so
// callers use the result unchecked.
AudioTrack::Ptr EditableAudioTrackHeader::track() const {
    const AudioTrack::Ptr current = project_.audioTrackById(track_->id);
    return current ? current : track_;
}

void EditableAudioTrackHeader::refreshMuteButton() {
    const bool muted = track()->muted;
    muteButton_->setIcon(theme::glyphIcon(muted ? theme::glyph::volumeOff : theme::glyph::volumeUp,
                                          QColor(muted ? kAudioHeaderDim : kAudioHeaderLight), 16));
    muteButton_->setToolTip(muted ? tr("Unmute track") : tr("Mute track"));
}

void EditableAudioTrackHeader::setEditing(bool editing) {
    if (editing_ == editing) return;
    // Set before the visibility changes, because hiding the focused field sends it a focus loss.
    // The event filter must then find editing over, or it would commit again from inside this
    // call.
    editing_ = editing;
    nameLabel_->setVisible(!editing);
    nameField_->setVisible(editing);
}

void EditableAudioTrackHeader::commitRename() {
    const std::string name = nameField_->text().trimmed().toStdString();
    const AudioTrack::Ptr current = track();
    // Editing ends first: the rename's rebuild and the focus loss that follows find it over.
    setEditing(false);
    // With the present name "Music", typing " Music " trims to the same text and makes no rename;
    // the field is just reset to "Music". Blanks alone trim to nothing and end the same way.
    if (!name.empty() && name != current->name) {
        project_.renameAudioTrack(current->id, name);
    } else {
        nameField_->setText(QString::fromStdString(current->name));
    }
    // Read again after the rename, so the label shows the name the project now holds and not the
    // typed text.
    nameLabel_->setFullText(QString::fromStdString(track()->name));
}

void EditableAudioTrackHeader::updateFromTrack(const AudioTrack::Ptr& track) {
    if (!track) return;
    // Both comparisons must come before track_ is replaced; after that they would find no
    // difference.
    const bool otherTrack = track->id != track_->id;
    const bool renamed = track->name != track_->name;
    track_ = track;
    if (otherTrack) {
        setObjectName(QStringLiteral("audio-track-header-") + QString::fromStdString(track_->id));
        // Ends the rename without committing it, so text typed for the former track is not applied
        // to the new one.
        setEditing(false);
        nameField_->setText(QString::fromStdString(track->name));
    } else if (!editing_ && renamed) {
        nameField_->setText(QString::fromStdString(track->name));
    }
    nameLabel_->setFullText(QString::fromStdString(track_->name));
    refreshMuteButton();
    update();
}

void EditableAudioTrackHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A selected audio clip takes the highlight away from its track's header, so the border is lit
    // only when the track alone is selected.
    const bool selected = project_.selectedAudioTrackId() == track_->id && !project_.selectedAudioClipId();
    painter.setPen(QPen(selected ? QColor(timeline_colors::kPlayhead) : QColor(timeline_colors::kBandBorder), 1.0));
    painter.setBrush(QColor(kAudioHeaderFill));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6.0, 6.0);
}

void EditableAudioTrackHeader::mousePressEvent(QMouseEvent* event) {
    // Accepted for every button, so no press on the header goes on to the parent, even when
    // nothing is done with it.
    event->accept();
    if (editing_ || event->button() != Qt::LeftButton) return;
    project_.selectAudioTrack(track_->id);
    project_.selectAudioClip(std::nullopt);
    if (openAudioPanel_) openAudioPanel_();
}

void EditableAudioTrackHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // Qt delivers an ordinary press before the double click, so the track is already selected and
    // the audio panel opened when the rename starts.
    if (event->button() != Qt::LeftButton) return;
    setEditing(true);
    // Focus given with the mouse reason does not select a line edit's text, so the selection is
    // made here.
    nameField_->setSelection(0, static_cast<int>(nameField_->text().size()));
    nameField_->setFocus(Qt::MouseFocusReason);
}

bool EditableAudioTrackHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameField_ && event->type() == QEvent::FocusOut && editing_) commitRename();
    // The event is passed on and not swallowed, so the field still handles its own focus loss.
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvelle
