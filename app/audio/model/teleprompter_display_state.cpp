/*
 * Works out where the teleprompter text stands from its inputs, its layout and a clock. setInputs
 * turns changes of the countdown and recording flags into start times and starts or stops the
 * ticker, while setLayout supplies the scroll extent. tick converts the time since a start into
 * countdown progress or a scroll offset, and textY combines these when asked. Positions come from
 * elapsed time rather than from summed frames, so a late frame does not slow the text.
 */
#include "audio/model/teleprompter_display_state.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/model/teleprompter_speed.h"

namespace orvelle {

namespace {

// Counts from the first call, so only the difference between two readings has a meaning.
int64_t monotonicMicroseconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed() / 1000;
}

}  // namespace

TeleprompterDisplayState::TeleprompterDisplayState(std::function<int64_t()> nowUs, QObject* parent)
    : QObject(parent), nowUs_(std::move(nowUs)) {}

TeleprompterDisplayState::~TeleprompterDisplayState() = default;

int64_t TeleprompterDisplayState::now() const {
    return nowUs_ ? nowUs_() : monotonicMicroseconds();
}

// The distance still to travel before the focus line is the reading rate times the time left,
// lead-in included. With height 500, extent 3000 and a read time of 60 s the rate is 50 a second:
// the top stands at 190 + 50 * 3.7 = 375 at progress 0 and at 190 + 50 * 0.7 = 225 at progress 1.
double TeleprompterDisplayState::lead(double progress) const {
    const double height = viewportHeight_;
    if (height <= 0.0) {
        return 0.0;
    }
    // Without an extent or a read time there is no rate to divide out, so the text rests on the
    // focus line.
    if (scrollExtent_ <= 0.0 || readTimeMs_ <= 0) {
        return kFocusLine * height;
    }
    return kFocusLine * height + scrollExtent_ / readTimeUs() * ((1.0 - progress) * kCountdownUs + kLeadInUs);
}

double TeleprompterDisplayState::textY() const {
    if (inputs_ && inputs_->countdownActive) {
        return lead(countdownProgress_);
    }
    return kFocusLine * viewportHeight_ - scrollOffset_;
}

void TeleprompterDisplayState::setInputs(const Inputs& next) {
    // Before the first call the previous flags count as false, so a display that appears during a
    // take or countdown starts it here.
    const Inputs previous = inputs_.value_or(Inputs{});
    if (inputs_ && previous.script == next.script && previous.wordsPerMinute == next.wordsPerMinute &&
        previous.recordingActive == next.recordingActive && previous.countdownActive == next.countdownActive) {
        return;
    }
    inputs_ = next;
    const QString script = next.script.trimmed();
    const bool scriptChanged = script != shownScript_ || previous.wordsPerMinute != next.wordsPerMinute;
    shownScript_ = script;
    // Must be refreshed before the transitions below, because lead() uses it for the base offset.
    readTimeMs_ = teleprompterReadTimeMs(script, next.wordsPerMinute);
    const bool takeBegins = next.recordingActive && !previous.recordingActive;

    if (next.countdownActive && !previous.countdownActive) {
        countdownProgress_ = 0.0;
        countdownStartUs_ = now();
        startTicker();
    }
    // A countdown that ends in a take is left to the next branch, which needs the last published
    // progress before it becomes 1.
    if (!next.countdownActive && previous.countdownActive && !takeBegins) {
        countdownStartUs_.reset();
        countdownProgress_ = next.recordingActive ? 1.0 : 0.0;
        stopTickerWhenIdle();
    }
    // With the numbers at lead(), a completed countdown gives a base offset of 190 - 225 = -35,
    // which reaches 0 after 0.7 s.
    if (takeBegins) {
        // Straight after a countdown the take starts where the lead-in left the text, so it
        // moves on without a jump.
        baseOffset_ = previous.countdownActive && viewportHeight_ > 0.0
                          ? kFocusLine * viewportHeight_ - lead(countdownProgress_)
                          : 0.0;
        countdownStartUs_.reset();
        countdownProgress_ = 1.0;
        scrollOffset_ = baseOffset_;
        scrollStartUs_ = now();
        startTicker();
    }
    if (previous.recordingActive && !next.recordingActive) {
        scrollStartUs_.reset();
        baseOffset_ = 0.0;
        scrollOffset_ = 0.0;
        stopTickerWhenIdle();
    }
    if (previous.recordingActive && next.recordingActive && scriptChanged) {
        // The next frame continues from the start offset at the new rate.
        scrollOffset_ = scrollExtent_ > 0.0 ? std::min(std::max(scrollOffset_, 0.0), scrollExtent_) : 0.0;
    }
    // Sent without a threshold, since a flag change can switch textY() to its other formula while
    // neither published value has moved.
    emit positionChanged();
}

void TeleprompterDisplayState::setLayout(double viewportWidth, double viewportHeight, double textHeight) {
    // An extent of 0 stops tick() from scrolling and leaves lead() without a rate.
    if (shownScript_.isEmpty() || viewportWidth <= 0.0 || viewportHeight <= 0.0) {
        scrollExtent_ = 0.0;
        viewportHeight_ = viewportHeight;
        return;
    }
    viewportHeight_ = viewportHeight;
    const double extent =
        textHeight > 0.0 ? textHeight + kFocusLine * viewportHeight + kExtraTravel : 0.0;
    // Small layout differences keep the old extent, so the scrolling rate does not shift with
    // them.
    if (std::abs(extent - scrollExtent_) > kExtentThreshold) {
        scrollExtent_ = extent;
    }
}

void TeleprompterDisplayState::tick() {
    if (!inputs_) {
        return;
    }
    if (inputs_->countdownActive && countdownStartUs_) {
        const double passed = static_cast<double>(now() - *countdownStartUs_) / kCountdownUs;
        publishProgress(std::min(std::max(passed, 0.0), 1.0));
    }
    if (inputs_->recordingActive && scrollStartUs_ && readTimeMs_ > 0 && scrollExtent_ > 0.0) {
        const double passedUs = static_cast<double>(now() - *scrollStartUs_);
        const double offset = baseOffset_ + scrollExtent_ * (passedUs / readTimeUs());
        // The floor is the base offset rather than 0, because it may be negative and the lead-in
        // would otherwise be skipped.
        publishOffset(std::min(std::max(offset, baseOffset_), scrollExtent_));
    }
}

void TeleprompterDisplayState::publishOffset(double offset) {
    // Compared with the last published value, so movements too small to publish add up until they
    // reach the threshold.
    if (std::abs(offset - scrollOffset_) >= kPositionThreshold) {
        scrollOffset_ = offset;
        emit positionChanged();
    }
}

void TeleprompterDisplayState::publishProgress(double progress) {
    if (std::abs(progress - countdownProgress_) >= kPositionThreshold) {
        countdownProgress_ = progress;
        emit positionChanged();
    }
}

void TeleprompterDisplayState::startTicker() {
    // A take that follows a countdown keeps the ticker already running.
    if (ticker_) {
        return;
    }
    ticker_ = new QTimer(this);
    ticker_->setInterval(kFrameIntervalMs);
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(ticker_, &QTimer::timeout, this, &TeleprompterDisplayState::tick);
    ticker_->start();
}

void TeleprompterDisplayState::stopTickerWhenIdle() {
    // Reads inputs_, so the new flags must be stored before this is called.
    if (!ticker_ || (inputs_ && (inputs_->countdownActive || inputs_->recordingActive))) {
        return;
    }
    // Deleted later: the stop may come from inside the ticker's own frame.
    QTimer* ticker = std::exchange(ticker_, nullptr);
    ticker->stop();
    ticker->deleteLater();
}

}  // namespace orvelle
