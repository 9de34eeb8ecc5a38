#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

namespace orvelle {

// The moving part of the teleprompter: where the script stands in its viewport while a take is
// counted down and recorded. During the countdown the first line approaches the focus line at the
// reading rate, so that it reaches the line 0.7 s into the take; during the take the text travels
// its whole extent in the estimated read time; otherwise it rests with its top on the focus line.
//
// Its owner gives it the four inputs at every rebuild (the state reacts to their changes) and the
// viewport's size with the laid-out text's height at every layout; the text is measured only
// there. The per-frame ticker runs only while counting down or recording; each frame is a little
// arithmetic, and positionChanged() fires only when the offset or the countdown progress moved by
// 0.01 or more. Time comes from `nowUs` (monotonic microseconds), so tests drive it. UI thread.
class TeleprompterDisplayState : public QObject {
    Q_OBJECT

public:
    // Where the text's top stands at offset 0, as a share of the viewport height.
    static constexpr double kFocusLine = 0.38;
    static constexpr double kCountdownUs = 3'000'000.0;
    static constexpr double kLeadInUs = 700'000.0;
    static constexpr double kExtraTravel = 24.0;
    // Left and right of the text: the layout width is the viewport's less twice this.
    static constexpr double kTextMargin = 20.0;
    static constexpr double kPositionThreshold = 0.01;
    static constexpr double kExtentThreshold = 0.5;
    static constexpr int kFrameIntervalMs = 16;

    struct Inputs {
        QString script;
        int wordsPerMinute = 160;
        bool recordingActive = false;
        bool countdownActive = false;
    };

    // `nowUs` empty: a monotonic clock.
    explicit TeleprompterDisplayState(std::function<int64_t()> nowUs = {}, QObject* parent = nullptr);
    ~TeleprompterDisplayState() override;

    // The inputs of this rebuild. The first call is the display coming on screen.
    void setInputs(const Inputs& inputs);
    // The viewport's size at a layout and the height of the script laid out at width - 40.
    void setLayout(double viewportWidth, double viewportHeight, double textHeight);

    // The script as shown (trimmed) and its estimated read time.
    const QString& shownScript() const { return shownScript_; }
    int64_t readTimeMs() const { return readTimeMs_; }
    double scrollOffset() const { return scrollOffset_; }
    double countdownProgress() const { return countdownProgress_; }
    double scrollExtent() const { return scrollExtent_; }
    double viewportHeight() const { return viewportHeight_; }
    double baseOffset() const { return baseOffset_; }
    // The text's top in the viewport.
    double textY() const;
    bool ticking() const { return ticker_ != nullptr; }

    // One displayed frame (the ticker calls it; tests may too).
    void tick();

signals:
    // The text moved: the offset or the countdown progress was published anew.
    void positionChanged();

private:
    double lead(double progress) const;
    double readTimeUs() const { return static_cast<double>(readTimeMs_) * 1000.0; }
    int64_t now() const;
    void startTicker();
    void stopTickerWhenIdle();
    void publishOffset(double offset);
    void publishProgress(double progress);

    std::function<int64_t()> nowUs_;
    std::optional<Inputs> inputs_;
    QString shownScript_;
    int64_t readTimeMs_ = 0;
    double scrollOffset_ = 0.0;
    double countdownProgress_ = 0.0;
    double scrollExtent_ = 0.0;
    double viewportHeight_ = 0.0;
    double baseOffset_ = 0.0;
    std::optional<int64_t> scrollStartUs_;
    std::optional<int64_t> countdownStartUs_;
    QTimer* ticker_ = nullptr;  // a child while it runs
};

}  // namespace orvelle
