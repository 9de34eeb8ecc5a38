/*
 * Runs a chain of steps when the screen is first shown: the backend's capabilities are asked for,
 * the source paths are probed in turn, a plan is built from the results, the backend opens it and
 * playback starts. Each step waits for the reply to the one before it, and a failure ends the
 * chain on the error page. Position updates, statistics replies and slider moves change the shared
 * fields first and then call refresh, which picks one of three pages from them.
 */
#include "main/view/composition_smoke_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/failure_text.h"
#include "core/timer_delay.h"
#include "main/model/composition_seek_stress.h"
#include "main/model/composition_smoke_status.h"
#include "main/model/composition_smoke_timeline.h"
#include "preview/view/texture_view.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

constexpr int kSmokeOutputHeight = 720;

// Never less than 1, so an empty plan still gives the slider and the position clamp a valid range.
int64_t smokeSpanUs(const CompositionPlan& plan) {
    return std::max<int64_t>(plan.timelineEndUs - plan.timelineStartUs, 1);
}

// The microseconds of one slider step: 1 while the span fits the slider's int range, more for a
// longer timeline (over 35 minutes), so that its whole length stays reachable.
int64_t smokeSliderStepUs(int64_t spanUs) {
    // The added 1 keeps the slider's maximum within int: a 90 minute span of 5,400,000,000 us
    // gives 2 + 1 = 3, so the maximum is 1,800,000,000 and a slider value of 600,000,000 stands
    // for 30 minutes.
    return spanUs / INT32_MAX + 1;
}

// The boundaries of the plan's segments: red before a single layer, orange before a transition.
class CompositionSmokeSegmentStrip : public QWidget {
public:
    // Keeps a reference, not a copy, because the plan is still empty when the strip is built; once
    // the screen fills it, the next repaint shows the boundaries.
    explicit CompositionSmokeSegmentStrip(const std::optional<CompositionPlan>& plan, QWidget* parent)
        : QWidget(parent), plan_(plan) {
        setFixedHeight(10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!plan_) {
            return;
        }
        QPainter painter(this);
        const double span = static_cast<double>(plan_->timelineEndUs - plan_->timelineStartUs);
        // Starts at 1 because the first segment has no boundary before it. A segment starting at
        // 2,000,000 us in a span of 8,000,000 us, on a strip 800 px wide, is marked at x = 200.
        for (std::size_t i = 1; i < plan_->segments.size(); ++i) {
            const CompositionSegment& segment = plan_->segments[i];
            const double x = span > 0 ? static_cast<double>(segment.startUs) * width() / span : 0.0;
            const bool transition = segment.videoLayers.size() > 1;
            painter.fillRect(QRectF(x, 0, 2, 10), transition ? QColor(255, 165, 0) : QColor(Qt::red));
        }
    }

private:
    const std::optional<CompositionPlan>& plan_;
};

QString smokeSeconds(int64_t us, int decimals) {
    return QString::number(static_cast<double>(us) / 1e6, 'f', decimals);
}

}  // namespace

CompositionSmokeScreen::CompositionSmokeScreen(CompositionSmokeOptions options, channels::ChannelMessenger& messenger,
                                               channels::TextureRegistrar& textures, QWidget* parent, Delay delay)
    : QWidget(parent),
      options_(std::move(options)),
      delay_(delay ? std::move(delay) : Delay([this](int delayMs) { return timerDelay(this, delayMs); })),
      backend_(messenger) {
    setObjectName(QStringLiteral("compositionSmokeScreen"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Composition harness — %1 source(s)%2")
                                 .arg(options_.sourcePaths.size())
                                 .arg(options_.blend ? QStringLiteral(" + dissolve") : QStringLiteral(" hard cuts")),
                             this);
    title->setObjectName(QStringLiteral("compositionSmokeTitle"));
    column->addWidget(title);

    // The order in which pages are added matters: refresh selects them by index, 0 for the error,
    // 1 for waiting and 2 for the running view.
    body_ = new QStackedLayout();
    column->addLayout(body_, 1);
    errorLabel_ = new QLabel(this);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    body_->addWidget(errorLabel_);
    auto* waiting = new QProgressBar(this);
    waiting->setRange(0, 0);
    body_->addWidget(waiting);

    auto* running = new QWidget(this);
    auto* runningColumn = new QVBoxLayout(running);
    picture_ = new TextureView(textures, running);
    runningColumn->addWidget(picture_, 1);
    auto* row = new QHBoxLayout();
    playButton_ = new QToolButton(running);
    playButton_->setObjectName(QStringLiteral("compositionSmokePlay"));
    auto* restart = new QToolButton(running);
    restart->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    slider_ = new QSlider(Qt::Horizontal, running);
    slider_->setObjectName(QStringLiteral("compositionSmokeSlider"));
    positionLabel_ = new QLabel(running);
    row->addWidget(playButton_);
    row->addWidget(restart);
    row->addWidget(slider_, 1);
    row->addWidget(positionLabel_);
    runningColumn->addLayout(row);
    strip_ = new CompositionSmokeSegmentStrip(plan_, running);
    runningColumn->addWidget(strip_);
    statusLabel_ = new QLabel(running);
    statusLabel_->setObjectName(QStringLiteral("compositionSmokeStatus"));
    statusLabel_->setStyleSheet(
        QStringLiteral("font-family: monospace; font-size: 12px; background: #202020; color: #e0e0e0;"));
    runningColumn->addWidget(statusLabel_);
    body_->addWidget(running);
    body_->setCurrentIndex(1);

    connect(playButton_, &QToolButton::clicked, this, [this] {
        // Only the command is sent here; playing_ and the icon change when the backend reports its
        // state to the position listener.
        if (playing_) {
            backend_.pause();
        } else {
            backend_.play();
        }
    });
    connect(restart, &QToolButton::clicked, this, [this] {
        backend_.seek(0);
        backend_.play(0);
    });
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        // The position is taken over before the backend answers, so the refresh below leaves the
        // handle where the user put it. Multiplying by the step reverses the division in refresh.
        positionUs_ = plan_ ? static_cast<int64_t>(value) * smokeSliderStepUs(smokeSpanUs(*plan_)) : value;
        backend_.seek(positionUs_);
        refresh();
    });
    statsTimer_.setInterval(500);
    connect(&statsTimer_, &QTimer::timeout, this, [this] { pollStats(); });
    dumpTimer_.setInterval(1000);
    connect(&dumpTimer_, &QTimer::timeout, this, [this] { dumpFrame(); });
    refresh();
}

CompositionSmokeScreen::~CompositionSmokeScreen() {
    statsTimer_.stop();
    dumpTimer_.stop();
    // The listener captures this, so it is removed before the session is disposed; otherwise an
    // update could arrive while the screen is being torn down.
    backend_.setPositionListener({});
    backend_.dispose();
}

QString CompositionSmokeScreen::errorText() const {
    return error_;
}

QString CompositionSmokeScreen::statusText() const {
    return statusLabel_->text();
}

QString CompositionSmokeScreen::positionText() const {
    return positionLabel_->text();
}

void CompositionSmokeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, and a second start would probe and
    // open everything anew.
    if (!started_) {
        started_ = true;
        start();
    }
}

void CompositionSmokeScreen::start() {
    backend_.setPositionListener([this](const CompositionPositionUpdate& update) {
        positionUs_ = update.timelineUs;
        playing_ = update.playing;
        refresh();
    });
    whenFutureEnds<CompositionPreviewCapabilities>(
        backend_.capabilities(), this, [this](QFuture<CompositionPreviewCapabilities> reply) {
            if (const std::exception_ptr failure = futureFailure(reply)) {
                fail(failureText(failure));
                return;
            }
            const CompositionPreviewCapabilities capabilities = reply.result();
            if (!capabilities.available || !capabilities.supportsFlat) {
                // Set directly instead of through fail, so the message carries no "open failed"
                // prefix and is not logged.
                error_ = QStringLiteral("Composition backend unavailable on this platform.");
                refresh();
                return;
            }
            // The map is shared because the probe callbacks run after the call that started them
            // has returned, and they all add to the same one.
            probeFrom(0, std::make_shared<std::map<QString, CompositionMediaProbe>>());
        });
    // The timers do not wait for the chain above; dumpFrame returns early until a session exists.
    statsTimer_.start();
    if (options_.dumpPath) {
        dumpTimer_.start();
    }
}

// Probes one file per call and calls itself from the reply, so the files reach the backend in
// order, one at a time. An index past the last path opens the plan; with no paths that happens at
// once, with an empty map.
void CompositionSmokeScreen::probeFrom(int index, std::shared_ptr<std::map<QString, CompositionMediaProbe>> probes) {
    if (index >= options_.sourcePaths.size()) {
        openPlan(*probes);
        return;
    }
    const QString path = options_.sourcePaths[index];
    qDebug().noquote() << "[composition-smoke] probing" << path;
    whenFutureEnds<std::optional<CompositionMediaProbe>>(
        backend_.probeMedia(path.toStdString()), this,
        [this, index, probes, path](QFuture<std::optional<CompositionMediaProbe>> reply) {
            if (const std::exception_ptr failure = futureFailure(reply)) {
                fail(failureText(failure));
                return;
            }
            const std::optional<CompositionMediaProbe> probe = reply.result();
            qDebug().noquote() << QStringLiteral("[composition-smoke] probe result: %1x%2")
                                      .arg(probe ? QString::number(probe->width) : QStringLiteral("null"))
                                      .arg(probe ? QString::number(probe->height) : QStringLiteral("null"));
            // A file without a probe result is left out of the map and the chain goes on, unlike a
            // failed reply, which stops it. For a path listed twice, emplace keeps the first
            // result.
            if (probe) {
                probes->emplace(path, *probe);
            }
            probeFrom(index + 1, probes);
        });
}

void CompositionSmokeScreen::openPlan(const std::map<QString, CompositionMediaProbe>& probes) {
    const auto built = buildCompositionSmokeTimeline(options_, probes);
    if (const QString* error = std::get_if<QString>(&built)) {
        fail(*error);
        return;
    }
    CompositionPlan plan = compositionSmokePlan(std::get<CompositionSmokeTimeline>(built));
    whenFutureEnds<CompositionPreviewSession>(backend_.open(plan, kSmokeOutputHeight), this,
                                              [this, plan](QFuture<CompositionPreviewSession> reply) {
                                                  if (const std::exception_ptr failure = futureFailure(reply)) {
                                                      fail(failureText(failure));
                                                      return;
                                                  }
                                                  // Both fields are set only after a successful open,
                                                  // which is why the callback carries its own copy of
                                                  // the plan; until then refresh stays on the waiting
                                                  // page. The texture is attached before playback is
                                                  // requested.
                                                  plan_ = plan;
                                                  session_ = reply.result();
                                                  picture_->setTextureId(session_->textureId);
                                                  refresh();
                                                  backend_.play(0);
                                                  startSeekStress();
                                              });
}

// Needs a boundary to stress: a plan of one segment has none.
void CompositionSmokeScreen::startSeekStress() {
    if (options_.seekStress <= 0 || !plan_ || plan_->segments.size() < 2) {
        return;
    }
    const CompositionSeekStress::Setup setup{plan_->segments[1].startUs, plan_->timelineEndUs, options_.seekStress};
    auto* stress = new CompositionSeekStress(
        backend_, setup, delay_, [this] { return isVisible(); }, this);
    // The stress object is deleted once its run ends, whether or not it failed; as a child of the
    // screen it also goes if the screen is destroyed first. A failure is only logged, so the
    // picture stays up.
    whenFutureEnds<void>(stress->run(), stress, [stress](QFuture<void> ended) {
        if (const std::exception_ptr failure = futureFailure(ended)) {
            qDebug().noquote() << "[composition-smoke] stress failed:" << failureText(failure);
        }
        stress->deleteLater();
    });
}

void CompositionSmokeScreen::fail(const QString& error) {
    qDebug().noquote() << "[composition-smoke] open failed:" << error;
    // Nothing clears error_ again, so refresh stays on the error page even if position or
    // statistics updates follow.
    error_ = QStringLiteral("Composition open failed: ") + error;
    refresh();
}

void CompositionSmokeScreen::pollStats() {
    whenFutureEnds<channels::EncodableMap>(backend_.debugStats(), this, [this](QFuture<channels::EncodableMap> reply) {
        // A failed poll leaves the last statistics on screen.
        if (futureFailure(reply)) {
            return;
        }
        stats_ = reply.result();
        refresh();
        // Only successful replies are counted, so with a poll every 500 ms the log gets a line
        // about every 2 seconds.
        if (++statsTicks_ % 4 == 0) {
            qDebug().noquote() << QStringLiteral(
                                      "[composition-smoke] stats maxSteady=%1 maxBoundary=%2 held=%3 rendered=%4 "
                                      "audioUnderrun=%5")
                                      .arg(compositionSmokeStatValue(stats_, "maxSteadyIntervalMs"),
                                           compositionSmokeStatValue(stats_, "maxBoundaryIntervalMs"),
                                           compositionSmokeStatValue(stats_, "heldFrameTicks"),
                                           compositionSmokeStatValue(stats_, "renderedFrames"),
                                           compositionSmokeStatValue(stats_, "audioUnderrunFrames"));
        }
    });
}

void CompositionSmokeScreen::dumpFrame() {
    if (!session_ || !options_.dumpPath) {
        return;
    }
    // The name uses the last known position to one decimal: 12,340,000 us gives frame_t12.3s.png.
    // While playback stands still the name repeats.
    const QString path =
        *options_.dumpPath + QStringLiteral("/frame_t") + smokeSeconds(positionUs_, 1) + QStringLiteral("s.png");
    // A failed dump is ignored: the next second tries again.
    whenFutureEnds<std::string>(backend_.debugDumpFrame(path.toStdString()), this, [](QFuture<std::string>) {});
}

void CompositionSmokeScreen::refresh() {
    if (!error_.isEmpty()) {
        errorLabel_->setText(error_);
        body_->setCurrentIndex(0);
        return;
    }
    if (!session_ || !plan_) {
        body_->setCurrentIndex(1);
        return;
    }
    body_->setCurrentIndex(2);
    const int64_t span = smokeSpanUs(*plan_);
    const int64_t position = std::clamp<int64_t>(positionUs_, 0, span);
    playButton_->setIcon(style()->standardIcon(playing_ ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    {
        // While the handle is held down, setValue can emit sliderMoved, which would send a seek
        // back to the backend and enter refresh again.
        const QSignalBlocker quiet(slider_);
        const int64_t step = smokeSliderStepUs(span);
        slider_->setRange(0, static_cast<int>(span / step));
        slider_->setValue(static_cast<int>(position / step));
    }
    positionLabel_->setText(smokeSeconds(position, 2) + QStringLiteral("s / ") + smokeSeconds(span, 2) +
                            QStringLiteral("s"));
    statusLabel_->setText(compositionSmokeStatusText(stats_));
    strip_->update();
}

}  // namespace orvelle
