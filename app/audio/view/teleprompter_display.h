#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "audio/model/teleprompter_display_state.h"
#include "audio/paint/teleprompter_script_layout.h"

class QLabel;

namespace orvelle {

class TeleprompterScrollViewport;

// The scrolling teleprompter: a rounded dark box with the header "Teleprompter" and the read time,
// then the script moving past the focus band, or the hint to add a script. It only shows; its
// owner gives it the inputs at every rebuild. The moving text is a widget of its own, so a frame
// repaints the translated text and nothing else. UI thread.
class TeleprompterDisplay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 12;
    static constexpr int kFadeHeight = 72;
    static constexpr QRgb kPanelColor = 0xFF0B1220;

    // `nowUs`: the display's clock (empty: a monotonic one).
    explicit TeleprompterDisplay(std::function<int64_t()> nowUs = {}, QWidget* parent = nullptr);
    ~TeleprompterDisplay() override;

    void setInputs(const TeleprompterDisplayState::Inputs& inputs);

    TeleprompterDisplayState& state() { return *state_; }
    QLabel* readTimeLabel() const { return readTime_; }
    QLabel* hint() const { return hint_; }
    QWidget* viewport() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TeleprompterDisplayState* state_;  // a child
    QLabel* title_;
    QLabel* readTime_;
    QLabel* hint_;
    TeleprompterScrollViewport* viewport_;
};

// The clipped viewport of the moving script: the text at the state's position, the fades at top
// and bottom and the focus band over everything. It measures the script at each layout.
class TeleprompterScrollViewport : public QWidget {
    Q_OBJECT

public:
    TeleprompterScrollViewport(TeleprompterDisplayState& state, QWidget* parent);

    // Lays the script out again when the shown script changed.
    void relayOut();
    const TeleprompterScriptLayout& scriptLayout() const { return layout_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void makeFades();

    TeleprompterDisplayState& state_;
    TeleprompterScriptLayout layout_;
    QImage topFade_;
    QImage bottomFade_;
};

}  // namespace orvelle
