#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

#include "preview/view/texture_view.h"
#include "workspace/model/preview_surface_choice.h"

namespace orvelle {

// The thumbnail of the clip the player is switching to, shown over the player's view for the
// switch's short life: fitted like the view and turned by the clip's own rotation, black when
// there is no file or it cannot be read. Takes no pointer input. UI thread only.
class PendingClipStillView : public QWidget {
    Q_OBJECT

public:
    explicit PendingClipStillView(QWidget* parent = nullptr);

    void setStill(const PendingClipStill& still, PictureFit fit);
    // Whether a picture was read for the current path (false: black).
    bool hasPicture() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> path_;
    QImage image_;
    int quarterTurns_ = 0;
    PictureFit fit_ = PictureFit::contain;
};

}  // namespace orvelle
