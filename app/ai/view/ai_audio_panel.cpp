/*
 * Shows the side panel where a person describes music in a chat, has a track generated, and
 * previews, shares or places the results. The panel keeps its conversation and preview in one
 * state record; handlers change that record and call rebuild, which replaces the body with the
 * sign-in, progress, chat or library view. Requests go through the shared audio state and their
 * results come back under an "opening" object, which is deleted on closing so that late answers
 * are dropped. A message is streamed first, then condensed into a brief, and the brief feeds the
 * generation. Preview position changes skip the rebuild and refresh just the rows.
 */
#include "ai/view/ai_audio_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "ai/model/ai_audio_drag_payload.h"
#include "ai/model/ai_audio_state.h"
#include "ai/view/ai_chip.h"
#include "ai/view/ai_text_notices.h"
#include "analytics/model/desktop_analytics.h"
#include "audio/model/mpv_audio_clip_player.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/studio_menu.h"
#include "theme/view/ai_gradient_button.h"
#include "theme/view/ai_gradient_widgets.h"
#include "theme/view/busy_spinner.h"
#include "theme/view/confirm_dialog.h"
#include "theme/view/panel_header.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/panel_icon_button.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

// A suggestion for an empty conversation: the label is what its chip shows, the seed is the
// sentence sent as the person's message when the chip is clicked.
struct AiMusicStarter {
    const char* label;
    const char* seed;
};

// The texts are plain char literals holding UTF-8 and are decoded with fromUtf8 where the chips
// are built.
constexpr AiMusicStarter kAiMusicStarters[] = {
    {"Product launch", "I need music for a product launch video."},
    {"Travel montage", "Music for a travel montage."},
    {"Cinematic drone", "Cinematic music for drone footage."},
    {"Lo-fi background", "Chill lo-fi background music for my video."},
};

// The panel's surface shows through its scrolling lists, beside the studio's slim bar.
QString aiAudioScrollStyle() {
    return QStringLiteral("QScrollArea{background:transparent;} QScrollArea > QWidget > QWidget{background:transparent;}") +
           theme::slimScrollBarStyleSheet();
}

// Full 32-bit ARGB values; the leading FF is the opaque alpha, which QColor::fromRgba expects to
// find there.
constexpr QRgb kAiMutedInk = 0xFF94A3B8;
constexpr QRgb kAiSharedInk = 0xFF22C55E;

// Style sheets get the colour as #rrggbb; name() leaves the alpha out, so 0xFF94A3B8 becomes
// "#94a3b8" and a translucent colour would turn opaque.
QString aiRgb(QRgb colour) {
    return QColor::fromRgba(colour).name();
}

// The assistant's small round avatar: the AI sparkle on a dark disc in the AI gradient ring.
QWidget* aiAssistantAvatar(QWidget* parent) {
    // Made without a parent because the gradient border made next takes it as its content.
    auto* sparkle = new AiSparkle(14, nullptr);
    sparkle->setAlignment(Qt::AlignCenter);
    auto* avatar = new AiGradientBorder(sparkle, 13, QColor::fromRgba(theme::kSurface), QMargins(5, 5, 5, 5), parent);
    avatar->setObjectName(QStringLiteral("aiAssistantAvatar"));
    // The 26 pixel side is twice the border's radius of 13, which makes the square a circle.
    // Change the two together.
    avatar->setFixedSize(26, 26);
    return avatar;
}

// A menu whose "delete" item is drawn in the error red.
class AiTrackMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    // Recognises the item by its data rather than its words, so the label may change freely. The
    // base call must come first, since it fills in the palette changed here.
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        // On the highlighted row the words take the highlight's ink: red on the accent reads at
        // barely more than 2.5:1.
        if (action && action->data().toString() == QStringLiteral("delete") &&
            !(option->state & QStyle::State_Selected)) {
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
                option->palette.setColor(role, QColor::fromRgba(theme::kError));
            }
        }
    }
};

// Wraps its text by default. A style passed by the caller replaces the default colour altogether,
// so it has to name its own.
QLabel* aiAudioLabel(const QString& text, QWidget* parent, const char* style = "color:#CBD5E1;") {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

// For display only: removes the first occurrence of the eight-character scheme and leaves a link
// without it untouched. Copying uses the full link from the audio state instead.
QString strippedScheme(QString link) {
    const int at = link.indexOf(QStringLiteral("https://"));
    if (at >= 0) {
        link.remove(at, 8);
    }
    return link;
}

// A library card: a drag carries the track's payload, the card shows faded until it ends.
class AiTrackCard : public QFrame {
public:
    // Holds its own copy of the track, so the payload of a drag does not depend on the library
    // list staying as it was when the card was built.
    AiTrackCard(AiMedia track, QWidget* parent) : QFrame(parent), track_(std::move(track)) {
        setObjectName(QStringLiteral("aiTrackCard"));
        setStyleSheet(QStringLiteral("#aiTrackCard{background:#111827;border-radius:8px;}"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Remembered for mouseMoveEvent, which measures from here whether the pointer has gone far
        // enough to count as a drag.
        pressAt_ = event->position().toPoint();
        QFrame::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Starts a drag only with the left button held and the pointer at least the platform's
        // drag distance from the press, so a slightly shaky click does not become one.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        // The drag object takes ownership of the mime data in setMimeData, so nothing here deletes
        // it.
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(AiAudioDragPayload::mimeType), AiAudioDragPayload{track_}.encode());
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // A local label that is never shown: it is sized and grabbed into a pixmap, and the drag
        // keeps the pixmap, not the widget.
        QLabel pill(QString(QChar(theme::glyph::musicNote)) + QLatin1Char(' ') + QString::fromStdString(track_.title));
        pill.setStyleSheet(QStringLiteral("background:#1E293B;color:white;border-radius:10px;padding:4px 8px;"));
        pill.adjustSize();
        drag->setPixmap(pill.grab());
        drag->setHotSpot(QPoint(0, 0));
        // The card takes ownership of the effect, and setting a null effect after the drag both
        // deletes it and restores full opacity.
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.4);
        setGraphicsEffect(faded);
        // The drag runs its own event loop, in which the panel may rebuild and delete this card.
        QPointer<AiTrackCard> self(this);
        drag->exec(Qt::CopyAction);
        if (self) {
            setGraphicsEffect(nullptr);
        }
    }

private:
    AiMedia track_;
    QPoint pressAt_;
};

}  // namespace

// One track's preview controls: play or pause, the position slider (a flat bar while the
// length is unknown or another track plays) and the time text.
class AiPreviewRow : public QWidget {
public:
    // Builds the controls but leaves out the play icon, the time and the choice between slider and
    // bar. Those come from update, which has to be called once before the row looks right.
    AiPreviewRow(AiMedia track, std::function<void()> toggle, std::function<void(double)> seek, QWidget* parent)
        : QWidget(parent), track_(std::move(track)) {
        setObjectName(QStringLiteral("aiPreviewRow"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        play_ = new QToolButton(this);
        play_->setObjectName(QStringLiteral("aiPreviewPlay"));
        play_->setFixedSize(30, 30);
        play_->setIconSize(QSize(18, 18));
        play_->setAutoRaise(true);
        play_->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:15px;background:%1;}"
                                            "QToolButton:hover{background:#334155;}")
                                 .arg(aiRgb(theme::kDivider)));
        connect(play_, &QToolButton::clicked, this, std::move(toggle));
        layout->addWidget(play_);
        slider_ = new QSlider(Qt::Horizontal, this);
        slider_->setObjectName(QStringLiteral("aiPreviewSlider"));
        // The played part in the accent on a dark groove, under a light round handle.
        slider_->setStyleSheet(QStringLiteral("QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}"
                                              "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                                              "QSlider::handle:horizontal{background:%3;width:12px;margin:-4px 0;"
                                              "border-radius:6px;}")
                                   .arg(QColor::fromRgba(theme::kDivider).name(), QColor::fromRgba(theme::kAccent).name(),
                                        QColor::fromRgba(theme::kText).name()));
        // sliderMoved comes from a person dragging, not from setValue, so the position written by
        // update does not come back as a seek.
        connect(slider_, &QSlider::sliderMoved, this, [seek](int value) { seek(value); });
        connect(slider_, &QSlider::actionTriggered, this, [this, seek](int action) {
            // A click on the groove or a key moves the slider without a drag.
            if (action != QAbstractSlider::SliderMove) {
                seek(slider_->sliderPosition());
            }
        });
        layout->addWidget(slider_, 1);
        // Shares the slider's place and stretch factor. Update shows exactly one of the two, so
        // the time label keeps its place at the end of the row.
        bar_ = new QFrame(this);
        bar_->setFixedHeight(2);
        bar_->setStyleSheet(QStringLiteral("background:#1F2937;"));
        layout->addWidget(bar_, 1);
        time_ = new QLabel(this);
        time_->setObjectName(QStringLiteral("aiPreviewTime"));
        time_->setStyleSheet(QStringLiteral("color:#94A3B8;font-size:11px;"));
        layout->addWidget(time_);
    }

    // Brings the row in line with the panel's shared preview state. That state describes a single
    // track, so rows whose id does not match fall back to their idle look and their own stored
    // length. The name hides QWidget::update() on this class.
    void update(const AiAudioPanelState& state) {
        const bool playing = state.playingMediaId == track_.id;
        play_->setIcon(theme::glyphIcon(playing ? theme::glyph::pause : theme::glyph::playArrow,
                                        playing ? QColor::fromRgba(theme::kAccent) : QColor(0xCB, 0xD5, 0xE1), 18));
        play_->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        // Prefers the length the player reports, once it is at least 1 ms, over the one stored
        // with the track. Reported 0 with 30000 stored gives 30000; with neither known it is 0 and
        // the slider stays hidden.
        const double durationMs = state.previewDurationMs >= 1 ? state.previewDurationMs
                                  : track_.durationMs         ? static_cast<double>(*track_.durationMs)
                                                              : 0.0;
        const bool sliding = playing && durationMs > 0;
        slider_->setVisible(sliding);
        bar_->setVisible(!sliding);
        // While the handle is held the slider belongs to the person: setting the value then would
        // pull it out from under the pointer at each position report.
        if (sliding && !slider_->isSliderDown()) {
            // Changing range and value emits signals of its own; they are blocked because this is
            // a display update, not an action by the user.
            const QSignalBlocker quiet(slider_);
            // The length is a double and may exceed what an int holds; 2.0e9 lies just under the
            // limit of 2147483647, so the cast is defined.
            slider_->setRange(0, static_cast<int>(std::min(durationMs, 2.0e9)));
            slider_->setValue(static_cast<int>(std::min(std::max(state.previewPositionMs, 0.0), durationMs)));
        }
        // The playing row shows position and length, such as "0:12 / 0:30" for 12400 and 30000 ms,
        // with dashes for an unknown length. An idle row shows its stored length or nothing.
        if (playing) {
            time_->setText(formatClock(std::llround(state.previewPositionMs)) + QStringLiteral(" / ") +
                           (durationMs > 0 ? formatClock(std::llround(durationMs)) : QStringLiteral("--:--")));
        } else {
            time_->setText(track_.durationMs ? formatClock(*track_.durationMs) : QString());
        }
    }

private:
    AiMedia track_;
    QToolButton* play_ = nullptr;
    QSlider* slider_ = nullptr;
    QFrame* bar_ = nullptr;
    QLabel* time_ = nullptr;
};

// An unknown model is shown under its raw id, so tracks from a model not listed here still get a
// label.
QString aiMusicTrackLabel(const std::string& model) {
    if (model == "lyria-3-clip-preview") {
        return QStringLiteral("Clip");
    }
    if (model == "lyria-3-pro-preview") {
        return QStringLiteral("Full song");
    }
    return QString::fromStdString(model);
}

// The price shown on the Generate button and reported with a finished track: 4 for the clip model,
// 8 for the full song, 1 for anything else. Keep the ids in step with aiMusicTrackLabel and the
// choices in buildCreate.
int aiMusicModelCredits(const std::string& model) {
    if (model == "lyria-3-clip-preview") {
        return 4;
    }
    return model == "lyria-3-pro-preview" ? 8 : 1;
}

// Whole seconds, rounded down, with negative input treated as zero: 65999 ms gives "1:05". Minutes
// are not split into hours, so 3600000 ms gives "60:00".
QString formatClock(long long milliseconds) {
    const long long seconds = std::max(0LL, milliseconds) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Builds the parts that last as long as the panel: header, credits pill, body container and input
// row. The studio and audio states are kept as references and must outlive the panel; the project
// may be null, which addToTimeline checks.
AiAudioPanel::AiAudioPanel(StudioState& studio, AiAudioState& audio, ProjectState* project,
                           std::function<SnackbarHost*()> snackbar, AiAudioPanelContext context, QWidget* parent)
    : QWidget(parent),
      studio_(studio),
      audio_(audio),
      project_(project),
      snackbar_(std::move(snackbar)),
      context_(std::move(context)) {
    setObjectName(QStringLiteral("aiAudioPanel"));
    setFixedWidth(kWidth);
    // Needed for a QWidget subclass to paint the background and border its style sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#aiAudioPanel{background:#0B1120;border-right:1px solid #1F2937;}"));
    // The shared header across the pane's whole width at its top edge, as every side pane has
    // it, so the title stays where it was when this pane replaces another; the rest is inset.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PanelHeader(QStringLiteral("Audio"), [this] { studio_.toggleAiAudioPanel(); }, {}, this);
    column->addWidget(header_);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(12, 10, 12, 12);
    column->addLayout(layout, 1);
    pill_ = new ReZazezeCreditsPill(audio_.creditBalance(), this);
    layout->addWidget(pill_, 0, Qt::AlignRight);
    // The one part that rebuild empties and fills again. The input row stays outside it, so
    // half-typed text survives a rebuild.
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_, 1);

    inputRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(0, 6, 0, 0);
    input_ = new QLineEdit(inputRow_);
    input_->setObjectName(QStringLiteral("aiAudioInput"));
    input_->setStyleSheet(QStringLiteral(
        "QLineEdit{background:#111827;color:#E2E8F0;border:1px solid #1F2937;border-radius:8px;padding:6px;}"
        "QLineEdit:focus{border-color:#22D3EE;}"));
    // Return and the send button take the same path. Blank text and a message sent during a reply
    // are turned away in sendMessage, not here.
    connect(input_, &QLineEdit::returnPressed, this, [this] { sendMessage(input_->text()); });
    row->addWidget(input_, 1);
    send_ = new QPushButton(inputRow_);
    send_->setObjectName(QStringLiteral("aiAudioSend"));
    send_->setFixedSize(32, 32);
    send_->setIconSize(QSize(18, 18));
    connect(send_, &QPushButton::clicked, this, [this] { sendMessage(input_->text()); });
    // A child of the button without a layout, so it is centred by hand from the two sizes. Rebuild
    // shows it in place of the arrow while a reply streams.
    sendSpinner_ = new BusySpinner(18, QColor::fromRgba(theme::kAccent), send_);
    sendSpinner_->setObjectName(QStringLiteral("aiAudioSendSpinner"));
    sendSpinner_->move((send_->width() - sendSpinner_->width()) / 2, (send_->height() - sendSpinner_->height()) / 2);
    sendSpinner_->hide();
    row->addWidget(send_);
    layout->addWidget(inputRow_);

    // Closed, the panel skips the rebuilds and makes its next opening's one.
    connect(&audio_, &AiAudioState::changed, this, [this] {
        if (!closed_) {
            rebuild();
        }
    });
    // The cast yields null when the running application is not a GUI one, and then the refresh on
    // return is simply not connected.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &AiAudioPanel::onApplicationStateChanged);
    }
    // Serves as the context for the requests of the current opening. It has to exist before the
    // first of them and is never shown.
    opening_ = new QObject(this);
    rebuild();
}

// Wraps the base call with the work of opening and closing. Both flags are taken from the state
// before the change, so asking for the visibility the panel already has runs neither.
void AiAudioPanel::setVisible(bool visible) {
    const bool opening = visible && isHidden();
    const bool closing = !visible && !isHidden();
    if (closing) {
        // Clean-up runs before the panel is hidden, while opening_ still belongs to the opening
        // that is ending.
        endOpening();
    }
    if (opening) {
        // Brought up to date before it shows, so that it is laid out once, with what it shows.
        closed_ = false;
        trackEvent("ai_audio_panel_opened");
        rebuild();
    }
    QWidget::setVisible(visible);
    // The refresh is queued on the opening object rather than on the panel, so closing again
    // before the event loop gets to it cancels the call.
    if (opening) {
        // After the opening's first frame.
        QMetaObject::invokeMethod(opening_, [this] { audio_.refresh(); }, Qt::QueuedConnection);
    }
}

void AiAudioPanel::endOpening() {
    // What this opening waits for no longer reaches the panel, and its conversation, its
    // preview and its tab go with it: the next opening starts empty on the RE Zazeze tab.
    delete opening_.data();
    // A fresh object at once, so the pointer is valid whenever a later request needs a context.
    opening_ = new QObject(this);
    // Destroying the player stops its reports, so none of them can write a position or length into
    // the state reset on the next line.
    previewPlayer_.reset();
    state_ = AiAudioPanelState{};
    input_->clear();
    wasInactive_ = false;
    // From here on, changes of the audio state and of the application's activity are ignored until
    // setVisible opens the panel again.
    closed_ = true;
}

// Defaulted in this file, where the player's type is complete, as destroying the owning pointer to
// it requires.
AiAudioPanel::~AiAudioPanel() = default;

// Refreshes the audio state when the person comes back to the application, for instance after a
// visit to the browser. The flag is cleared before refreshing, so one return causes one refresh.
void AiAudioPanel::onApplicationStateChanged(Qt::ApplicationState state) {
    if (closed_) {
        return;
    }
    // The window's first activation is no return; only coming back after leaving counts.
    if (state != Qt::ApplicationActive) {
        wasInactive_ = true;
        return;
    }
    if (wasInactive_) {
        wasInactive_ = false;
        audio_.refresh();
    }
}

// Analytics are optional: without them the event is dropped and callers need no check of their
// own.
void AiAudioPanel::trackEvent(const std::string& name, const Json& properties) {
    if (context_.analytics) {
        context_.analytics->track(name, properties);
    }
}

void AiAudioPanel::showError(const QString& text) {
    // Both the callback and the host it returns may be absent; the message is then lost quietly,
    // and the code that reported it carries on.
    if (SnackbarHost* host = snackbar_ ? snackbar_() : nullptr) {
        host->showSnackbar(text, std::nullopt, SnackbarHost::kDefaultDurationMs, SnackbarTone::error);
    }
}

void AiAudioPanel::showInfo(const QString& text) {
    if (SnackbarHost* host = snackbar_ ? snackbar_() : nullptr) {
        host->showSnackbar(text);
    }
}

// Replaces the body with the view that fits the present state, then adjusts the input row. It runs
// on audio state changes, on each streamed piece of a reply and after most choices in the panel,
// so whatever must survive belongs in state_ or outside body_.
void AiAudioPanel::rebuild() {
    pill_->setCredits(audio_.creditBalance());
    // Read before the old list is taken down, since its scroll bar goes with it.
    const int libraryOffset = libraryScroll_ ? libraryScroll_->verticalScrollBar()->value() : 0;
    // The rows listed here belong to the body about to be removed; building the track cards fills
    // the list again.
    previewRows_.clear();
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Off the panel at once, deleted later: the press that rebuilt it may be its own.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting the item does not delete its
        // widget, which is why the two are released separately.
        delete item;
    }
    const QString libraryLabel = audio_.media().empty()
                                     ? QStringLiteral("Library")
                                     : QStringLiteral("Library · %1").arg(audio_.media().size());
    // The index after the two entries selects the highlighted tab: 0 for the library, 1 for the
    // chat. The choice is stored in state_ and then rebuilt, so the tabs hold no selection of
    // their own that matters.
    tabs_ = new AiSegmentedTabs({{libraryLabel, [this] { state_.showLibrary = true; rebuild(); }, false},
                                 {QStringLiteral("RE Zazeze"), [this] { state_.showLibrary = false; rebuild(); }, true}},
                                state_.showLibrary ? 0 : 1, body_);
    bodyLayout_->addWidget(tabs_);
    auto* divider = new QFrame(body_);
    divider->setObjectName(QStringLiteral("aiAudioTabsDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(aiRgb(theme::kDivider)));
    bodyLayout_->addWidget(divider);
    QWidget* content = nullptr;
    // True in exactly the cases that reach the last branch below. It also decides whether the
    // input row is shown, so a new branch needs a matching condition here.
    const bool create = audio_.isSignedIn() && !audio_.isGenerating() && !state_.isPreparing && !state_.showLibrary;
    // The order sets the priority: being signed out hides everything else, and work in progress
    // covers both tabs, so the library cannot be browsed while a track is being made.
    if (!audio_.isSignedIn()) {
        content = buildSignInPrompt();
    } else if (audio_.isGenerating() || state_.isPreparing) {
        content = buildProgress();
    } else if (state_.showLibrary) {
        content = buildLibrary();
    } else {
        content = buildCreate();
    }
    bodyLayout_->addWidget(content, 1);
    // New rows have no icon, time or slider state yet. This call also keeps a preview that is
    // playing shown as playing on its freshly built row.
    updatePreviewRows();
    if (create) {
        // Reached when the chat is not shown. Offset 0 needs no restoring, because a new list
        // starts at the top.
        scrollChatToBottom();
    } else if (libraryScroll_ && libraryOffset > 0) {
        // The rebuilt list keeps the place the user had scrolled to once it is laid out.
        QTimer::singleShot(0, libraryScroll_, [list = libraryScroll_, libraryOffset] {
            if (list) list->verticalScrollBar()->setValue(libraryOffset);
        });
    }
    inputRow_->setVisible(create);
    // Locked during a reply, matching the check in sendMessage that lets one exchange run at a
    // time.
    input_->setEnabled(!state_.isStreaming);
    // The hint follows the conversation: empty, then ready to generate or already holding a track,
    // then still answering questions. The ready case is tested before the plain reply.
    input_->setPlaceholderText(state_.messages.empty()                               ? QStringLiteral("Describe your track…")
                               : (state_.canGenerate() || state_.resultMedia)       ? QStringLiteral("Add a detail to tweak it…")
                                                                                     : QStringLiteral("Reply…"));
    // A round button: the accent while the field waits for the person's words, muted otherwise.
    const QString hint = input_->placeholderText();
    // The button's colour is derived from the hint's exact text, so rewording a hint above means
    // changing the same words here, or the button stays muted.
    const bool lit = !state_.isStreaming &&
                     (hint == QStringLiteral("Reply…") || hint == QStringLiteral("Describe your track…"));
    sendSpinner_->setVisible(state_.isStreaming);
    // An empty icon clears the arrow while the spinner lies over the button; otherwise both would
    // be drawn on top of each other.
    send_->setIcon(state_.isStreaming ? QIcon()
                                      : theme::glyphIcon(theme::glyph::arrowUpward,
                                                         QColor::fromRgba(lit ? theme::kAiInk : theme::kText), 18));
    send_->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:16px;background:%1;color:%2;}")
                             .arg(lit ? aiRgb(theme::kAccent) : aiRgb(theme::kDivider), aiRgb(kAiMutedInk)));
}

// The view for a signed-out person. Its button opens the account panel; this view is left at the
// next rebuild that finds the person signed in.
QWidget* AiAudioPanel::buildSignInPrompt() {
    auto* box = new QWidget(body_);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(aiAudioLabel(QString(QChar(theme::glyph::musicNote)), box, "color:#A78BFA;font-size:28px;"), 0,
                      Qt::AlignHCenter);
    layout->addWidget(aiAudioLabel(QStringLiteral("Log in to create AI music"), box, "color:white;font-weight:600;"));
    layout->addWidget(aiAudioLabel(
        QStringLiteral("Sign up to claim 10 free RE Zazeze Credits and start generating soundtracks for your videos."), box));
    auto* login = new QPushButton(QStringLiteral("Log in or sign up"), box);
    connect(login, &QPushButton::clicked, this, [this] { studio_.openAccountPanel(); });
    layout->addWidget(login);
    layout->addStretch();
    return box;
}

// One view for two stages: isPreparing covers the wait for the brief, after which the audio
// state's own generating flag keeps it up with the second text.
QWidget* AiAudioPanel::buildProgress() {
    auto* box = new QWidget(body_);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    auto* spinner = new BusySpinner(28, QColor::fromRgba(theme::kAccent), box);
    spinner->setObjectName(QStringLiteral("aiAudioProgressSpinner"));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    // The lines stand centred under the spinner.
    for (QLabel* line : {aiAudioLabel(state_.isPreparing ? QStringLiteral("Reading your brief…")
                                                         : QStringLiteral("Composing your track…"),
                                      box, "color:white;font-weight:600;"),
                         aiAudioLabel(QStringLiteral("This usually takes under a minute. Your RE Zazeze Credits are "
                                                     "refunded automatically if it fails."),
                                      box)}) {
        line->setAlignment(Qt::AlignHCenter);
        layout->addWidget(line);
    }
    layout->addStretch();
    return box;
}

// The chat, with at most one card below it: the finished track if there is one, otherwise the
// model choice and Generate button once the state allows generating.
QWidget* AiAudioPanel::buildCreate() {
    auto* box = new QWidget(body_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("aiAudioChat"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(aiAudioScrollStyle());
    // Kept so that rebuild can scroll the chat to its end after this view has been put into the
    // layout.
    chatScroll_ = scroll;
    auto* chat = new QWidget(scroll);
    auto* chatLayout = new QVBoxLayout(chat);
    // The lambda keeps the chat widget and its layout by value as pointers, and both live on in
    // the scroll area. User bubbles lean right; the assistant's lean left and carry an avatar.
    const auto bubble = [chat, chatLayout](const QString& text, bool user) {
        auto* label = aiAudioLabel(text, chat,
                                   user ? "background:#312E81;color:white;border-radius:8px;padding:6px;"
                                        : "background:#1E293B;color:#E2E8F0;border-radius:8px;padding:6px;");
        // A stretch beside the bubble, not an alignment: an aligned word-wrapped label gets the
        // height of one line and cuts its text.
        auto* row = new QHBoxLayout;
        if (user) {
            row->addStretch(1);
        } else {
            row->addWidget(aiAssistantAvatar(chat), 0, Qt::AlignTop);
        }
        row->addWidget(label, 4);
        if (!user) {
            row->addStretch(1);
        }
        chatLayout->addLayout(row);
    };
    // Greeting and starters are display only and are not stored in the messages, so they are not
    // sent with the conversation and disappear after the first message.
    if (state_.messages.empty()) {
        bubble(QStringLiteral("What are you making music for? Tell me about your video — or start from one of these."),
               false);
        for (const AiMusicStarter& starter : kAiMusicStarters) {
            QPushButton* chip = aiStarterChip(QString::fromUtf8(starter.label), chat);
            // Decoded to a QString of its own, which the click handler copies, so the handler does
            // not depend on the loop variable.
            const QString seed = QString::fromUtf8(starter.seed);
            connect(chip, &QPushButton::clicked, this, [this, seed] { sendMessage(seed); });
            // Under the assistant's bubble, past its avatar.
            auto* row = new QHBoxLayout;
            row->addSpacing(32);
            row->addWidget(chip);
            row->addStretch(1);
            chatLayout->addLayout(row);
        }
    }
    for (const AiBriefMessage& message : state_.messages) {
        bubble(QString::fromStdString(message.content), message.role == "user");
    }
    // The reply so far is shown as an extra bubble. It joins the messages only after the stream
    // ends, so it is never drawn twice; before the first piece an ellipsis holds the place.
    if (state_.isStreaming) {
        bubble(state_.streamingText.empty() ? QStringLiteral("…") : QString::fromStdString(state_.streamingText), false);
    }
    chatLayout->addStretch();
    scroll->setWidget(chat);
    layout->addWidget(scroll, 1);
    if (state_.resultMedia) {
        layout->addWidget(buildTrackCard(*state_.resultMedia, false));
    } else if (state_.canGenerate()) {
        auto* card = new QWidget(box);
        auto* cardLayout = new QVBoxLayout(card);
        // The card can appear before the brief has arrived, or after it failed to; it then just
        // leaves out the chips, and generate fetches a brief itself.
        if (state_.briefResult) {
            auto* chips = new QHBoxLayout;
            chips->setSpacing(6);
            const std::optional<std::string> mood = state_.briefResult->mood();
            const std::optional<std::string> genre = state_.briefResult->genre();
            // Mood and genre may be missing or empty, and either way get no chip. The vocals chip
            // is always there, because that field has a value in both cases.
            if (mood && !mood->empty()) {
                chips->addWidget(aiBriefChip(QString::fromStdString(*mood), true, card));
            }
            if (genre && !genre->empty()) {
                chips->addWidget(aiBriefChip(QString::fromStdString(*genre), false, card));
            }
            chips->addWidget(aiBriefChip(
                state_.briefResult->hasVocals ? QStringLiteral("Vocals") : QStringLiteral("Instrumental"), false, card));
            chips->addStretch(1);
            cardLayout->addLayout(chips);
        }
        auto* models = new QHBoxLayout;
        for (const auto& [id, label] : {std::pair{"lyria-3-clip-preview", "Clip · 30s"},
                                        std::pair{"lyria-3-pro-preview", "Full song"}}) {
            auto* segment = new QPushButton(QString::fromUtf8(label), card);
            segment->setCheckable(true);
            // The check mark follows the state, not the click: the handler stores the model and
            // rebuilds, which leaves exactly the chosen segment checked.
            segment->setChecked(state_.selectedModel == id);
            segment->setStyleSheet(QStringLiteral(
                "QPushButton{background:#111827;color:#94A3B8;border:1px solid #1F2937;border-radius:6px;padding:5px;}"
                "QPushButton:checked{background:#1E293B;color:#22D3EE;border-color:#22D3EE;}"));
            const std::string model = id;
            connect(segment, &QPushButton::clicked, this, [this, model] {
                state_.selectedModel = model;
                // Marks the choice as the person's own, so that a brief arriving later does not
                // replace it with the model it suggests.
                state_.modelChosen = true;
                rebuild();
            });
            models->addWidget(segment);
        }
        cardLayout->addLayout(models);
        // The price is worked out while building, which is one reason the model buttons rebuild:
        // switching from clip to full song changes the text from 4 to 8 credits.
        auto* button = new AiGradientButton(
            QStringLiteral("Generate · %1 credits").arg(aiMusicModelCredits(state_.selectedModel)), [this] { generate(); },
            card);
        button->setObjectName(QStringLiteral("aiAudioGenerate"));
        cardLayout->addWidget(button);
        layout->addWidget(card);
    }
    return box;
}

// Either an invitation to make the first track or the scrolling list of cards. The empty view
// leaves libraryScroll_ alone, as it has no list to scroll.
QWidget* AiAudioPanel::buildLibrary() {
    if (audio_.media().empty()) {
        auto* box = new QWidget(body_);
        auto* layout = new QVBoxLayout(box);
        layout->addStretch();
        layout->addWidget(aiAudioLabel(QStringLiteral("No tracks yet"), box, "color:white;font-weight:600;"));
        layout->addWidget(aiAudioLabel(QStringLiteral("Head to Create and generate your first track."), box));
        auto* create = new QPushButton(QStringLiteral("Create a track"), box);
        connect(create, &QPushButton::clicked, this, [this] {
            state_.showLibrary = false;
            rebuild();
        });
        layout->addWidget(create);
        layout->addStretch();
        return box;
    }
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("aiAudioLibrary"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(aiAudioScrollStyle());
    // Remembered so that the next rebuild can read the scroll offset and put it back on the list
    // that replaces this one.
    libraryScroll_ = scroll;
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    for (const AiMedia& track : audio_.media()) {
        layout->addWidget(buildTrackCard(track, true));
    }
    layout->addStretch();
    scroll->setWidget(list);
    return scroll;
}

// Builds the card for both places a track appears. A library card can be dragged, has a menu and
// offers sharing; the result card in the chat offers another take and a fresh start instead.
QWidget* AiAudioPanel::buildTrackCard(const AiMedia& track, bool libraryCard) {
    QFrame* card = libraryCard ? new AiTrackCard(track, body_) : new QFrame(body_);
    auto* layout = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    if (libraryCard) {
        auto* handle = new QLabel(theme::iconText(theme::glyph::dragIndicator), card);
        handle->setObjectName(QStringLiteral("aiTrackDragHandle"));
        handle->setFont(theme::materialIconFont(18));
        handle->setStyleSheet(QStringLiteral("color:%1;").arg(aiRgb(kAiMutedInk)));
        handle->setCursor(Qt::OpenHandCursor);
        top->addWidget(handle, 0, Qt::AlignTop);
    }
    auto* titles = new QVBoxLayout;
    auto* title = new ElidedTextLabel(QString::fromStdString(track.title), 2, card);
    title->setStyleSheet(QStringLiteral("color:white;font-weight:600;"));
    titles->addWidget(title);
    QString line = aiMusicTrackLabel(track.model) + QStringLiteral(" · ") +
                   (track.hasVocals ? QStringLiteral("Vocals") : QStringLiteral("Instrumental"));
    // The length is optional and is named in this line for library cards alone; the preview row
    // shows it on both kinds.
    if (libraryCard && track.durationMs) {
        line += QStringLiteral(" · ") + formatClock(*track.durationMs);
    }
    titles->addWidget(aiAudioLabel(line, card, "color:#94A3B8;"));
    top->addLayout(titles, 1);
    if (libraryCard) {
        QToolButton* more = panelIconButton(theme::glyph::moreHoriz, QStringLiteral("More"), card);
        more->setObjectName(QStringLiteral("aiTrackMore"));
        more->setPopupMode(QToolButton::InstantPopup);
        // The button is the icon alone: no drop-down arrow beside it.
        more->setStyleSheet(more->styleSheet() + QStringLiteral("QToolButton::menu-indicator{image:none;width:0px;}"));
        // The studio's menu look needs a menu of its own window, without a parent: it goes with
        // its button.
        auto* menu = new AiTrackMenu();
        prepareStudioMenu(*menu, QStringLiteral("aiTrackMenu"));
        connect(more, &QObject::destroyed, menu, &QObject::deleteLater);
        // The handlers on this card copy the track into their lambdas, because the reference
        // passed in may point into a list that a reload replaces while the card is still on
        // screen.
        QAction* rename = menu->addAction(QStringLiteral("Rename"));
        rename->setData(QStringLiteral("rename"));
        connect(rename, &QAction::triggered, this, [this, track] { renameTrack(track); });
        QAction* remove = menu->addAction(QStringLiteral("Delete"));
        remove->setData(QStringLiteral("delete"));
        // The data set on this action is what AiTrackMenu looks for when it paints the item red,
        // so the two strings must stay the same.
        connect(remove, &QAction::triggered, this, [this, track] { confirmDelete(track); });
        more->setMenu(menu);
        top->addWidget(more, 0, Qt::AlignTop);
    }
    layout->addLayout(top);
    layout->addWidget(buildPreviewRow(track, card));
    auto* actions = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add to timeline"), card);
    connect(add, &QPushButton::clicked, this, [this, track] { addToTimeline(track); });
    actions->addWidget(add);
    if (libraryCard) {
        // The label names the present state, not the action: "Shared" on a public track means that
        // a click makes it private again.
        auto* share = new QPushButton(track.isPublic ? QStringLiteral("Shared") : QStringLiteral("Share"), card);
        share->setObjectName(QStringLiteral("aiTrackShare"));
        const QRgb shareInk = track.isPublic ? kAiSharedInk : kAiMutedInk;
        share->setIcon(theme::glyphIcon(track.isPublic ? theme::glyph::publicGlyph : theme::glyph::publicOff,
                                        QColor::fromRgba(shareInk), 16));
        share->setStyleSheet(QStringLiteral("color:%1;").arg(aiRgb(shareInk)));
        connect(share, &QPushButton::clicked, this, [this, track] { toggleShared(track); });
        actions->addWidget(share);
    } else {
        auto* again = new QToolButton(card);
        again->setIcon(theme::glyphIcon(theme::glyph::refresh, QColor::fromRgba(kAiMutedInk), 18));
        again->setToolTip(QStringLiteral("Generate another take"));
        // Runs generate with the conversation as it stands. Since a finished track clears the
        // brief, this asks for a new brief first.
        connect(again, &QToolButton::clicked, this, [this] { generate(); });
        actions->addWidget(again);
    }
    layout->addLayout(actions);
    if (libraryCard) {
        // Not every track has a link; without one the row is left out instead of being shown
        // empty.
        if (const std::optional<QString> link = audio_.shareLink(track)) {
            auto* linkRow = new QHBoxLayout;
            auto* linkIcon = new QLabel(theme::iconText(theme::glyph::link), card);
            linkIcon->setObjectName(QStringLiteral("aiShareLinkIcon"));
            linkIcon->setFont(theme::materialIconFont(16));
            linkIcon->setStyleSheet(QStringLiteral("color:%1;").arg(aiRgb(kAiMutedInk)));
            linkRow->addWidget(linkIcon, 0, Qt::AlignTop);
            auto* shown = new ElidedTextLabel(strippedScheme(*link), 2, card);
            shown->setObjectName(QStringLiteral("aiShareLink"));
            shown->setStyleSheet(QStringLiteral("color:#CBD5E1;font-family:monospace;"));
            linkRow->addWidget(shown, 1);
            auto* copy =
                new QPushButton(theme::glyphIcon(theme::glyph::contentCopy, QColor::fromRgba(theme::kText), 14),
                                QStringLiteral("Copy"), card);
            copy->setObjectName(QStringLiteral("aiShareCopy"));
            connect(copy, &QPushButton::clicked, this, [this, track] { copyShareLink(track); });
            linkRow->addWidget(copy);
            layout->addLayout(linkRow);
        }
    } else {
        auto* over = new QPushButton(QStringLiteral("Start over"), card);
        over->setFlat(true);
        connect(over, &QPushButton::clicked, this, &AiAudioPanel::startOver);
        layout->addWidget(over);
    }
    return card;
}

// Runs one exchange: stores the person's message, streams the reply into streamingText, moves the
// finished reply into the messages and then asks for a brief. The input field and the starter
// chips both come here.
void AiAudioPanel::sendMessage(const QString& text) {
    const QString trimmed = text.trimmed();
    // One reply at a time, since there is a single streamingText buffer and a second stream would
    // mix its pieces into the first.
    if (trimmed.isEmpty() || state_.isStreaming) {
        return;
    }
    // Tested before the message is added, so the event marks the first message of a conversation
    // and not the later ones.
    if (state_.messages.empty()) {
        trackEvent("ai_brief_started");
    }
    state_.messages.push_back({"user", trimmed.toStdString()});
    input_->clear();
    state_.isStreaming = true;
    state_.streamingText.clear();
    // A new message changes what is being asked for, so the earlier brief and the track made from
    // it no longer apply; the cards built from them leave with the next rebuild.
    state_.briefResult.reset();
    state_.resultMedia.reset();
    rebuild();
    // A guarded pointer to this opening, which turns null when the panel closes. A plain pointer,
    // or opening_ itself, could not tell a closed and reopened panel from the same one.
    QPointer<QObject> open(opening_);
    QFuture<void> streamed = audio_.streamBrief(state_.messages, [this, open](const std::string& piece) {
        if (!open) {
            return false;  // the panel closed: the request ends here
        }
        // Pieces are appended as they come and the view is rebuilt for each, which makes the reply
        // appear to be typed.
        state_.streamingText += piece;
        rebuild();
        return true;
    });
    whenFutureEnds<void>(streamed, opening_, [this](QFuture<void> done) {
        const std::exception_ptr failure = futureFailure(std::move(done));
        // Cleared before the outcome is examined, so the input unlocks after a failure as well.
        state_.isStreaming = false;
        if (failure) {
            // A reply that broke off is thrown away rather than stored. The person's message stays
            // in the conversation, so the next one is sent along with it.
            state_.streamingText.clear();
            rebuild();
            showError(AiAudioState::errorTextOf(failure));
            return;
        }
        const QString reply = QString::fromStdString(state_.streamingText).trimmed();
        // A reply of nothing but spaces leaves no empty bubble behind.
        if (!reply.isEmpty()) {
            state_.messages.push_back({"assistant", reply.toStdString()});
        }
        state_.streamingText.clear();
        rebuild();
        // Asked for in the background: the chat is already usable, and the card gains its chips
        // when the brief arrives.
        prepareBrief();
    });
}

// Has the conversation condensed into a brief ahead of time, so that generate can start at once
// instead of waiting for it.
void AiAudioPanel::prepareBrief() {
    if (state_.messages.empty()) {
        return;
    }
    whenFutureEnds<AiBriefResult>(audio_.finalizeBrief(state_.messages), opening_, [this](QFuture<AiBriefResult> done) {
        // A failure is kept quiet because nothing is lost: without a stored brief, generate
        // requests one again and reports the error then.
        if (futureFailure(done)) {
            return;
        }
        state_.briefResult = done.result();
        // The brief's suggested model applies until the person has picked one; from then on their
        // choice stands.
        if (!state_.modelChosen) {
            state_.selectedModel = state_.briefResult->model;
        }
        rebuild();
    });
}

// For the panel's own lines, such as refusals and errors. They become part of the conversation and
// are sent with later requests like the service's replies.
void AiAudioPanel::addAssistantMessage(const QString& text) {
    state_.messages.push_back({"assistant", text.toStdString()});
    rebuild();
}

void AiAudioPanel::scrollChatToBottom() {
    // After the next frame, when the list knows its height; without animation.
    QTimer::singleShot(0, this, [chat = chatScroll_] {
        // By the time this runs another rebuild may have replaced the chat. The check skips an
        // area that is gone or was hidden on its way out.
        if (chat && chat->isVisible()) {
            chat->verticalScrollBar()->setValue(chat->verticalScrollBar()->maximum());
        }
    });
}

QWidget* AiAudioPanel::buildPreviewRow(const AiMedia& track, QWidget* parent) {
    auto* row = new AiPreviewRow(
        track, [this, track] { togglePreview(track); }, [this](double positionMs) { seek(positionMs); }, parent);
    // Stored as a guarded pointer, since the card owns the row and may delete it while the list
    // still names it.
    previewRows_.emplace_back(row);
    return row;
}

// The cheap refresh for frequent position reports: it changes the existing rows and leaves the
// body standing, so scrolling and dragging are not disturbed.
void AiAudioPanel::updatePreviewRows() {
    for (const QPointer<AiPreviewRow>& row : previewRows_) {
        if (row) {
            row->update(state_);
        }
    }
}

// Creates the player on the first preview of an opening and returns the same one afterwards, so
// its signals are connected once. May throw; togglePreview calls it inside its try block for that
// reason.
MpvAudioClipPlayer& AiAudioPanel::ensurePreviewPlayer() {
    if (!previewPlayer_) {
        previewPlayer_ = std::make_unique<MpvAudioClipPlayer>(context_.previewPlayerOptions);
        // The player goes with the panel, so nothing it reports reaches a closed panel.
        connect(previewPlayer_.get(), &MpvAudioClipPlayer::positionChanged, this, [this](double positionMs) {
            // A report can still arrive after a pause has cleared the id; taking it would move a
            // position that belongs to no track.
            if (!state_.playingMediaId) {
                return;
            }
            state_.previewPositionMs = positionMs;
            updatePreviewRows();
        });
        connect(previewPlayer_.get(), &MpvAudioClipPlayer::durationChanged, this, [this](double durationMs) {
            state_.previewDurationMs = durationMs;
            updatePreviewRows();
        });
        connect(previewPlayer_.get(), &MpvAudioClipPlayer::ended, this, [this] {
            // At the end of the track the row returns to its play button. The player itself is
            // kept for the next preview.
            state_.playingMediaId.reset();
            state_.previewPositionMs = 0;
            updatePreviewRows();
        });
    }
    return *previewPlayer_;
}

// Pauses the track if it is the one playing; otherwise fetches its file and plays it from the
// start. Pausing clears the id and keeps no resume point, so pressing play again begins at 0.
void AiAudioPanel::togglePreview(const AiMedia& track) {
    if (state_.playingMediaId == track.id) {
        if (previewPlayer_) {
            try {
                previewPlayer_->pause();
            } catch (const AudioClipPlayerError&) {
                // Nothing was playing after all; the row shows play again either way.
            }
        }
        state_.playingMediaId.reset();
        updatePreviewRows();
        return;
    }
    // Only the id is copied into the continuation, as the track reference need not live until the
    // download ends.
    whenFutureEnds<QString>(audio_.downloadMedia(track), opening_, [this, id = track.id](QFuture<QString> done) {
        if (const std::exception_ptr failure = futureFailure(done)) {
            showError(AiAudioState::errorTextOf(failure));
            return;
        }
        // Covers creating the player, opening the file and starting it; a failure at one of these
        // leaves the playing id unchanged and shows an error.
        try {
            MpvAudioClipPlayer& player = ensurePreviewPlayer();
            player.open(done.result(), 0);
            player.play();
        } catch (const std::exception&) {
            showError(AiAudioState::errorTextOf(std::current_exception()));
            return;
        }
        // Set after play has succeeded, so a row does not show pause for a track that never
        // started.
        state_.playingMediaId = id;
        state_.previewPositionMs = 0;
        // Zero makes the row use the length stored with the track until the player reports one.
        state_.previewDurationMs = 0;
        updatePreviewRows();
    });
}

// Takes milliseconds from the slider. Infinite or NaN values are dropped, as they have no meaning
// as a position and could not be rounded for display.
void AiAudioPanel::seek(double positionMs) {
    if (!std::isfinite(positionMs)) {
        return;
    }
    const double rounded = std::round(positionMs);
    if (previewPlayer_) {
        try {
            previewPlayer_->seek(rounded);
        } catch (const AudioClipPlayerError&) {
            // A player with nothing open has no position to move.
        }
    }
    // Updated at once instead of waiting for the player's next report, so the time text follows
    // the handle during a drag.
    state_.previewPositionMs = rounded;
    updatePreviewRows();
}

// Turns the conversation into a track in two steps, brief and then music, skipping the first when
// a brief is already stored. Failures are answered in the chat, not in a snackbar, because the
// conversation is where the person would try again.
void AiAudioPanel::generate() {
    if (state_.messages.empty()) {
        addAssistantMessage(QStringLiteral("Tell me what kind of music you want, then I can generate it."));
        return;
    }
    // Set before either path, so the progress view replaces the Generate button at once and a
    // second click cannot start another run.
    state_.isPreparing = true;
    rebuild();
    // Shared by both paths. It is copied into the brief's continuation because this local ends
    // with generate, long before that answer arrives.
    const auto run = [this](const AiBriefResult& brief) {
        // Hands the progress view over to the audio state: from here it depends on isGenerating().
        state_.isPreparing = false;
        whenFutureEnds<std::optional<AiMedia>>(
            audio_.generate(brief.brief, brief.hasVocals, state_.selectedModel, brief.prompt, brief.title), opening_,
            [this, hasVocals = brief.hasVocals](QFuture<std::optional<AiMedia>> done) {
                // A failed request and one that ended without a track are treated alike; the audio
                // state tells below whether the prompt was rejected.
                const std::optional<AiMedia> track = futureFailure(done) ? std::nullopt : done.result();
                if (!track) {
                    trackEvent("ai_music_generation_failed",
                               {{"reason", audio_.lastGenerationRejected() ? "rejected" : "error"},
                                {"model", state_.selectedModel}});
                    if (audio_.lastGenerationRejected()) {
                        addAssistantMessage(audio_.errorMessage().value_or(QStringLiteral(
                            "I couldn't use that prompt — try rephrasing it without artist names or explicit content.")));
                    } else {
                        addAssistantMessage(QStringLiteral(
                            "I couldn't generate that one — something went wrong on our end. Want to try again?"));
                    }
                    // The stored brief is left in place, so another attempt without a new message
                    // uses it again directly.
                    return;
                }
                trackEvent("ai_music_generated", {{"model", state_.selectedModel},
                                                  {"has_vocals", hasVocals},
                                                  {"credits_cost", aiMusicModelCredits(state_.selectedModel)}});
                state_.resultMedia = track;
                // The brief is used up. Clearing it makes the next take start from a newly made
                // one.
                state_.briefResult.reset();
                rebuild();
            });
    };
    if (state_.briefResult) {
        run(*state_.briefResult);
        return;
    }
    whenFutureEnds<AiBriefResult>(audio_.finalizeBrief(state_.messages), opening_, [this, run](QFuture<AiBriefResult> done) {
        if (futureFailure(done)) {
            // On this path run is not reached, so the flag has to be cleared here or the panel
            // would stay on the progress view.
            state_.isPreparing = false;
            trackEvent("ai_music_generation_failed", {{"reason", "error"}, {"model", state_.selectedModel}});
            addAssistantMessage(QStringLiteral("I couldn't generate that one — something went wrong. Want to try again?"));
            return;
        }
        run(done.result());
    });
}

// Empties the conversation and its results. The selected model stays highlighted, but with
// modelChosen cleared the next brief may change it.
void AiAudioPanel::startOver() {
    state_.messages.clear();
    state_.briefResult.reset();
    state_.resultMedia.reset();
    state_.streamingText.clear();
    state_.modelChosen = false;
    input_->clear();
    rebuild();
}

// Downloads the track, then imports the file into the project. Both steps are tied to the opening,
// so closing the panel during the download means the import is not started.
void AiAudioPanel::addToTimeline(const AiMedia& track) {
    whenFutureEnds<QString>(audio_.downloadMedia(track), opening_, [this, track](QFuture<QString> done) {
        if (const std::exception_ptr failure = futureFailure(done)) {
            showError(AiAudioState::errorTextOf(failure));
            return;
        }
        // The panel can exist without a project; the person then gets a message instead of an
        // import.
        if (!project_) {
            showError(QStringLiteral("Could not add this track to the timeline."));
            return;
        }
        AudioImportOptions options;
        // Marks the asset as generated and records which track, model and prompt it came from, so
        // the clip keeps its origin within the project.
        options.kind = AudioAssetKind::generatedAi;
        options.aiMediaId = track.id;
        options.aiModel = track.model;
        options.aiPrompt = track.prompt;
        whenFutureEnds<AudioClip::Ptr>(project_->importAudioFile(done.result().toStdString(), options), opening_,
                                       [this, track](QFuture<AudioClip::Ptr> imported) {
                                           // Three outcomes: the import failed with an error, it
                                           // ended without a clip, or it worked. The result may be
                                           // read only after the failure check, as reading it from
                                           // a failed future throws.
                                           if (const std::exception_ptr failure = futureFailure(imported)) {
                                               showError(AiAudioState::errorTextOf(failure));
                                           } else if (!imported.result()) {
                                               showError(QStringLiteral("Could not add this track to the timeline."));
                                           } else {
                                               showInfo(QStringLiteral("Added \"%1\" to the timeline.")
                                                            .arg(QString::fromStdString(track.title)));
                                           }
                                       });
    });
}

void AiAudioPanel::toggleShared(const AiMedia& track) {
    // The wanted value is fixed now from the card's copy of the track, and the event reports this
    // same value once the request has succeeded.
    const bool shared = !track.isPublic;
    whenFutureEnds<void>(audio_.setPublic(track.id, shared), opening_, [this, shared](QFuture<void> done) {
        if (const std::exception_ptr failure = futureFailure(done)) {
            showError(AiAudioState::errorTextOf(failure));
            return;
        }
        trackEvent("ai_media_shared", {{"shared", shared}});
    });
}

void AiAudioPanel::copyShareLink(const AiMedia& track) {
    // Asked for again at the click, using the track as the card knew it; without a link the
    // clipboard is left as it is.
    const std::optional<QString> link = audio_.shareLink(track);
    if (!link) {
        return;
    }
    QGuiApplication::clipboard()->setText(*link);
    showInfo(QStringLiteral("Share link copied."));
}

void AiAudioPanel::renameTrack(const AiMedia& track) {
    // Kept by value: a library reload during the dialog replaces the list the reference points into.
    const std::string id = track.id;
    const std::string oldTitle = track.title;
    // Made without a parent and handed to the dialog as its body, which then owns it.
    auto* field = new QLineEdit(QString::fromStdString(oldTitle));
    field->setObjectName(QStringLiteral("aiRenameTrackField"));
    QDialog* dialog = confirmDialog(this, {.name = QStringLiteral("aiRenameTrackDialog"),
                                           .title = QStringLiteral("Rename track"),
                                           .body = field,
                                           .acceptText = QStringLiteral("Save")});
    // Return in the field is the Save a person means by it.
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    QString typed;
    // The text is copied out at the moment of acceptance because the field no longer exists once
    // exec returns. Capturing the local by reference works since the dialog, and this connection
    // with it, ends before the function does.
    connect(dialog, &QDialog::accepted, this, [&typed, field] { typed = field->text(); });
    field->setFocus();
    if (dialog->exec() != QDialog::Accepted) {  // exec deletes the dialog, and the field, on its way out
        return;
    }
    const std::string title = typed.trimmed().toStdString();
    // A blank or unchanged title sends no request; spaces around the typed name are trimmed before
    // the comparison.
    if (title.empty() || title == oldTitle) {
        return;
    }
    whenFutureEnds<void>(audio_.rename(id, title), opening_, [this](QFuture<void> done) {
        if (const std::exception_ptr failure = futureFailure(done)) {
            showError(AiAudioState::errorTextOf(failure));
        }
    });
}

void AiAudioPanel::confirmDelete(const AiMedia& track) {
    const std::string id = track.id;  // a library reload during the dialog replaces `track`'s list
    auto* text = new QLabel(QStringLiteral("Delete \"%1\"? This removes it from all your devices.")
                                .arg(QString::fromStdString(track.title)));
    text->setWordWrap(true);
    // Cancel left of a red Delete; Return presses neither, so a deletion is always a deliberate click.
    QDialog* dialog = confirmDialog(this, {.name = QStringLiteral("aiDeleteTrackDialog"),
                                           .title = QStringLiteral("Delete track"),
                                           .body = text,
                                           .acceptText = QStringLiteral("Delete"),
                                           .destructive = true});
    if (dialog->exec() != QDialog::Accepted) {
        return;
    }
    // Sent only after the dialog was accepted, with the id copied beforehand. The event is tracked
    // after success, so a failed deletion is not counted.
    whenFutureEnds<void>(audio_.deleteMedia(id), opening_, [this](QFuture<void> done) {
        if (const std::exception_ptr failure = futureFailure(done)) {
            showError(AiAudioState::errorTextOf(failure));
            return;
        }
        trackEvent("ai_media_deleted");
    });
}

}  // namespace orvelle
