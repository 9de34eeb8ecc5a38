/*
 * Loads a track header's thumbnail on a worker thread and hands it to the UI thread for painting.
 * setSource starts a read and numbers it, and the continuation takes the result only if that
 * number is still current. paint draws the label and whatever image is held at that moment.
 */
#include "timeline_panel/view/timeline_video_image.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "timeline_panel/paint/video_track_preview_painter.h"

namespace orvelle {

QImage readTimelineThumbnail(const QString& path, int deviceHeight) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > TimelineVideoImage::kMaxFileBytes) return {};
    QImageReader reader(path);
    reader.setAllocationLimit(TimelineVideoImage::kAllocationLimitMb);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Scales down only: a 1920 by 1080 file at height 90 is decoded as 160 by 90. The width is
    // kept at 1 or more for very narrow pictures.
    if (full.isValid() && deviceHeight > 0 && full.height() > deviceHeight) {
        const int width =
            std::max(1, static_cast<int>(std::lround(full.width() * double(deviceHeight) / full.height())));
        reader.setScaledSize(QSize(width, deviceHeight));
    }
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

TimelineVideoImage::TimelineVideoImage(QObject* parent) : QObject(parent) {}

void TimelineVideoImage::setSource(const QString& label, const std::optional<QString>& imagePath, int deviceHeight) {
    const std::optional<QString> path = imagePath && !imagePath->isEmpty() ? imagePath : std::nullopt;
    if (label == label_ && path == path_ && deviceHeight == deviceHeight_) return;
    label_ = label;
    path_ = path;
    deviceHeight_ = deviceHeight;
    // Raised before the early return too, so a read still running for the old source cannot bring
    // its picture back.
    const uint64_t generation = ++generation_;
    if (!path || !QFileInfo::exists(*path)) {
        image_ = QImage();
        loading_ = false;
        emit changed();
        return;
    }
    loading_ = true;
    emit changed();
    // The continuation runs in this object's thread and is dropped if the object is destroyed
    // first.
    QtConcurrent::run(readTimelineThumbnail, *path, deviceHeight).then(this, [this, generation](const QImage& image) {
        // A newer source replaced this one while it was read.
        if (generation != generation_) return;
        image_ = image;
        loading_ = false;
        emit changed();
    });
}

void TimelineVideoImage::paint(QPainter& painter, const QRectF& area) const {
    paintTimelineVideoImage(painter, area, label_, image_);
}

}  // namespace orvelle
