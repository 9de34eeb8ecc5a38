#pragma once

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/gps_clip_box_painter.h"
#include "timeline_panel/paint/track_header_painter.h"

class QPainter;

namespace orvelle {

class TimelineLayout;

// The track stack behind and under the interaction layers: a rounded band per row (main video
// row, other video rows, shown and hidden overlay rows, the GPS row, audio rows), the clips as
// plain boxes and, over them, the 116 px header column at the horizontal scroll offset, so that
// it stays at the left edge of the view. Coordinates are content x and stack y; only what meets
// `visible` is painted, the clips of a row found by bisecting its start-sorted list.
class TimelineStackPainter {
public:
    struct Rows {
        // Whether the project shows an overlay track; hidden rows get a darker band.
        std::function<bool(int64_t trackIndex)> overlayTrackVisible;
        // The row a file drop would create, lit up.
        std::optional<int64_t> fileDropCreateTrack;
        // The overlay row an overlay drag would land on, lit up when it is not the row the drag
        // began on.
        std::optional<int64_t> overlayMoveOriginRow;
        std::optional<int64_t> overlayMoveTargetRow;
        // The content x of the header column: the horizontal scroll offset.
        double headerColumnX = 0.0;
        // The one plain colour the stack is painted on, when it is (no drop highlight under it).
        std::optional<QRgb> plainSurface;
        // While a video clip gesture runs: where each clip is drawn (a pending trim applied).
        std::function<VideoClipVisualLayout(const VideoClip::Ptr&)> videoVisualLayout;
        // The selected clips are always drawn as themselves, never merged into a zoomed-out run.
        std::optional<std::string> selectedVideoClipId;
        std::optional<std::string> selectedOverlayClipId;
        std::optional<std::string> selectedAudioClipId;
        std::optional<std::string> selectedGpsClipId;
        // The name a video clip's placeholder is seeded with.
        std::function<QString(const VideoClip&)> videoClipLabel;
        // Fills a video clip's body with its filmstrip; empty: the placeholder.
        std::function<void(QPainter&, const VideoClip&, const QRectF& body)> paintVideoBody;
        // How a GPS staging clip looks: its texts and whether it is selected.
        std::function<GpsClipBoxPainter::Clip(const GpsStagingClip&)> gpsClipLook;
        // Draws one overlay clip in its box; empty: a plain box.
        std::function<void(QPainter&, const OverlayClip&, const QRectF&)> paintOverlayClip;
        // Draws one audio clip in its box; empty: a plain box.
        std::function<void(QPainter&, const AudioClip&, const QRectF&)> paintAudioClip;
        // The selected audio track's lane gets a cyan border.
        std::optional<std::string> selectedAudioTrackId;
        // What a video row's header shows; empty: its label and the placeholder tile.
        std::function<VideoRowHeader(int64_t trackIndex)> videoRowHeader;
        // A layer between the clips and the header column (the video drag ghost).
        std::function<void(QPainter&)> paintOverClips;
        // The overlay and audio clips that deleting the selected video clip would take along:
        // they get a red border.
        const std::set<std::string>* deletePreviewIds = nullptr;
    };

    TimelineStackPainter(const TimelineLayout& layout, Rows rows) : layout_(layout), rows_(std::move(rows)) {}

    void paint(QPainter& painter, const QRectF& visible) const;

private:
    void paintBands(QPainter& painter, const QRectF& visible) const;
    void paintClips(QPainter& painter, const QRectF& visible) const;
    void paintHeaders(QPainter& painter, const QRectF& visible) const;
    void paintAudioHeaders(QPainter& painter, const QRectF& visible) const;
    bool inDeletePreview(const std::string& clipId) const;

    const TimelineLayout& layout_;
    Rows rows_;
};

}  // namespace orvelle
