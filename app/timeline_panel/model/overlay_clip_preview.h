#pragma once

#include <QObject>

#include <optional>
#include <string>

// One live edit of an overlay clip while the pointer drags it, and the holder a clip's view reads
// it from, so that a drag repaints that one clip and never lays the rows out again.

namespace orvelle {

struct OverlayClipPreview {
    std::string clipId;
    // The previewed times; none: unchanged.
    std::optional<double> timelineStartMs;
    std::optional<double> timelineEndMs;
    // The clip keeps its length and its view is only drawn shifted.
    bool paintOnlyMove = false;
    // How many row positions the view is drawn shifted, positive downwards.
    int rowDelta = 0;

    bool operator==(const OverlayClipPreview&) const = default;
};

// The newest preview of one clip; tells only when it changed.
class OverlayClipPreviewHolder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<OverlayClipPreview>& value() const { return value_; }
    void setValue(std::optional<OverlayClipPreview> value) {
        if (value == value_) return;
        value_ = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<OverlayClipPreview> value_;
};

}  // namespace orvelle
