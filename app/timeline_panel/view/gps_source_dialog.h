#pragma once

#include <QDialog>
#include <QFuture>

#include "timeline/model/video_clip.h"

namespace orvelle {

class ProjectState;

// "GPS source": the external GPS of one video clip (GpsSourceDetails) and a "Done" button that
// closes it. Modal; it reads the project once, when it opens.
class GpsSourceDialog : public QDialog {
    Q_OBJECT

public:
    GpsSourceDialog(ProjectState& project, const VideoClip& clip, QWidget* parent = nullptr);
};

// Opens the dialog over `parent` without blocking; the future completes when it has closed.
QFuture<void> showGpsSourceDialog(ProjectState& project, const VideoClip& clip, QWidget* parent);

}  // namespace orvelle
