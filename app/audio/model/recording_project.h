#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "timeline/model/audio_clip.h"

class QObject;

namespace orvelle {

// One finished take as it goes onto the timeline.
struct RecordingCommit {
    QString takePath;
    // The trimmed script when the teleprompter was on and it is not blank; its speed with it.
    std::optional<std::string> teleprompterScript;
    std::optional<int64_t> teleprompterWordsPerMinute;
    // Where the take starts on the timeline (below 0 becomes 0).
    double startMs = 0.0;
    // The pre-roll: how much of the file was captured before the project began to play. The
    // clip starts this far into the file and is that much shorter than it.
    double sourceStartMs = 0.0;
};

// The open project as a voice-over take sees it (ProjectState is one): where its takes are
// filed, the playhead, and the commit of a take as a new audio asset and clip. UI thread.
class RecordingProject {
public:
    virtual ~RecordingProject() = default;

    // The project's id, which names its recordings folder.
    virtual std::string recordingProjectId() const = 0;
    virtual double recordingPlayheadMs() const = 0;
    // The new clip, or null when nothing was added (no file, no duration).
    virtual QFuture<AudioClip::Ptr> commitRecording(const RecordingCommit& commit) = 0;
    // Moves the playhead back to where a committed take starts and asks the preview to seek there.
    virtual void returnToRecordingStart(double startMs) = 0;
    // The object whose lifetime is the project's: a continuation after it has gone does nothing.
    virtual QObject* recordingContext() = 0;
};

}  // namespace orvelle
