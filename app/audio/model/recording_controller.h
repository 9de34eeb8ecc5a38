#pragma once

#include <QFuture>
#include <QObject>

#include <functional>

namespace orvelle {

// The voice-over recorder's phases as the workspace player sees them.
enum class RecordingPhase { idle, countdown, recording, finishing };

// The playback work the recorder asks of the video workspace without knowing it; an empty slot
// makes its request complete at once. UI thread.
struct RecordingWorkspaceHooks {
    std::function<QFuture<void>(double timelineMs)> beginRecordingPlayback;
    std::function<QFuture<void>()> endRecordingMonitoringMute;
    std::function<QFuture<void>()> pausePlayback;
    std::function<void()> handleRecordingMonitoringMuteChanged;
};

// The voice-over recorder as the workspace uses it: its phase, and the four hook slots the shown
// workspace fills. The recorder itself implements it; until it exists the workspace has none and
// counts the phase as idle. Emits changed() after each change. UI thread only.
class RecordingController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~RecordingController() override = default;

    virtual RecordingPhase phase() const = 0;
    // Whether the project's own audio is muted while a take records; on until the user turns it off.
    virtual bool monitoringMute() const { return true; }
    virtual void setWorkspaceHooks(RecordingWorkspaceHooks hooks) = 0;
    virtual void clearWorkspaceHooks() = 0;

signals:
    void changed();
};

}  // namespace orvelle
