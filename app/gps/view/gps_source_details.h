#pragma once

#include <QFrame>
#include <QWidget>

#include "timeline/model/external_telemetry_binding.h"
#include "timeline/model/video_clip.h"

namespace orvelle {

class ProjectState;

inline constexpr const char* kNoExternalGpsText = "No external GPS is attached to this clip.";

// One enabled binding of a clip: the GPS source's name, its kind, how much of the clip it covers,
// the video and GPS ranges, the track's time range when known and its sample count; framed as a
// card. Reads the project state's GPS asset and dataset of the binding (a binding whose asset was
// removed still shows, from the dataset the project holds for it).
class BindingDetails : public QFrame {
    Q_OBJECT

public:
    BindingDetails(ProjectState& projectState, const VideoClip& clip, const ExternalTelemetryBinding& binding,
                   QWidget* parent = nullptr);
};

// The external GPS of one video clip: a BindingDetails per enabled binding in a scrolling list,
// or a single line saying there is none.
class GpsSourceDetails : public QWidget {
    Q_OBJECT

public:
    GpsSourceDetails(ProjectState& projectState, const VideoClip& clip, QWidget* parent = nullptr);
};

}  // namespace orvelle
