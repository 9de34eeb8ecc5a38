#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QPainter;
class QRectF;

namespace orvelle {

// A thumbnail file named by the project, read for a tile `deviceHeight` device pixels high: at
// most 8 MiB on disk and 64 MB decoded, scaled down to that height while decoding. Null for a
// missing, oversized or undecodable file. Any thread.
QImage readTimelineThumbnail(const QString& path, int deviceHeight);

// The picture of a video track header's tile: a thumbnail file read on a worker, or the
// placeholder with the track's label. A new file keeps the previous picture on screen until it has
// been read; a file that is gone when the source is set, or that cannot be read, gives the
// placeholder. UI thread; changed() after every change of what paint() draws.
class TimelineVideoImage : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kMaxFileBytes = 8 * 1024 * 1024;
    static constexpr int kAllocationLimitMb = 64;

    explicit TimelineVideoImage(QObject* parent = nullptr);

    void setSource(const QString& label, const std::optional<QString>& imagePath, int deviceHeight);
    const QString& label() const { return label_; }
    // Null while the placeholder shows.
    const QImage& image() const { return image_; }
    bool loading() const { return loading_; }
    void paint(QPainter& painter, const QRectF& area) const;

signals:
    void changed();

private:
    QString label_;
    std::optional<QString> path_;
    int deviceHeight_ = 0;
    QImage image_;
    bool loading_ = false;
    uint64_t generation_ = 0;
};

}  // namespace orvelle
