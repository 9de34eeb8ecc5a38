#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "channels/encodable_value.h"
#include "composition/model/composition_plan.h"
#include "main/model/diagnostic_harness_options.h"
#include "preview/model/composition_preview_records.h"
#include "preview/model/method_channel_preview_composition_backend.h"

class QLabel;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace orvelle::channels {
class ChannelMessenger;
class TextureRegistrar;
}  // namespace orvelle::channels

namespace orvelle {

class TextureView;

// The composition harness: a synthetic timeline of the files named on the command line, opened,
// played and measured in the compositor, with its statistics polled every 500 ms and, with a dump
// folder, a frame written every second. It runs until its window is closed.
class CompositionSmokeScreen : public QWidget {
    Q_OBJECT

public:
    using Delay = std::function<QFuture<void>(int delayMs)>;

    // The seek stress waits with `delay` (a timer when none is given).
    CompositionSmokeScreen(CompositionSmokeOptions options, channels::ChannelMessenger& messenger,
                           channels::TextureRegistrar& textures, QWidget* parent = nullptr, Delay delay = {});
    // Stops the timers and disposes the session.
    ~CompositionSmokeScreen() override;

    // The error shown, the status panel's text, the position row's text (tests).
    QString errorText() const;
    QString statusText() const;
    QString positionText() const;
    const std::optional<CompositionPlan>& plan() const { return plan_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void probeFrom(int index, std::shared_ptr<std::map<QString, CompositionMediaProbe>> probes);
    void openPlan(const std::map<QString, CompositionMediaProbe>& probes);
    void fail(const QString& error);
    void pollStats();
    void dumpFrame();
    void refresh();

    void startSeekStress();

    const CompositionSmokeOptions options_;
    const Delay delay_;
    MethodChannelPreviewCompositionBackend backend_;
    std::optional<CompositionPlan> plan_;
    std::optional<CompositionPreviewSession> session_;
    QString error_;
    bool playing_ = false;
    int64_t positionUs_ = 0;
    channels::EncodableMap stats_;
    int statsTicks_ = 0;
    bool started_ = false;
    QTimer statsTimer_;
    QTimer dumpTimer_;

    QStackedLayout* body_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    TextureView* picture_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

}  // namespace orvelle
