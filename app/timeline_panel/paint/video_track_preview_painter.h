#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The thumbnail tiles of the video track headers: a track's own (its first clip's picture, or the
// placeholder) and the one of the row a drag would create.

namespace orvelle {

inline constexpr double kVideoTrackPreviewWidthPx = 56.0;
inline constexpr double kVideoTrackPreviewHeightPx = 34.0;

// A picture scaled to cover `area` (centred, the overflow cut off); the placeholder with `label`
// when the picture is null.
void paintTimelineVideoImage(QPainter& painter, const QRectF& area, const QString& label, const QImage& image);

// A 5 px-rounded dark tile with a 1 px border; 2 px inside it, rounded 3 px, the picture under a
// shade that darkens towards the bottom, and a 12 px film glyph in the bottom-right corner.
class VideoTrackPreview {
public:
    VideoTrackPreview(QString label, QImage image) : label_(std::move(label)), image_(std::move(image)) {}
    void paint(QPainter& painter, const QRectF& box) const;

private:
    QString label_;
    QImage image_;
};

// A 5 px-rounded dark blue tile with a 1 px light-blue border and an 18 px plus in the centre.
class NewVideoTrackPreview {
public:
    void paint(QPainter& painter, const QRectF& box) const;
};

}  // namespace orvelle
