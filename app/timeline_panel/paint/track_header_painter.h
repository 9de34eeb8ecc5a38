#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>

class QPainter;

// The header column's row names: overlay rows (O<n> with the show/hide button), the GPS row and
// the video rows (V<n> with the first file's tile, the main row's star badge, the create row).
// The audio tracks' headers are widgets of their own (EditableAudioTrackHeader).

namespace orvelle {

inline constexpr double kOverlayHeaderToggleInsetPx = 5.0;
inline constexpr double kOverlayHeaderToggleSizePx = 30.0;
inline constexpr double kTrackHeaderPaddingPx = 4.0;

// The show/hide button of an overlay row whose header is `header`.
QRectF overlayHeaderToggleRect(const QRectF& header);

struct OverlayRowHeader {
    int64_t trackIndex = 0;
    bool visible = true;
    // The row an overlay drag would create: "Create O<n>", highlighted, no button.
    bool createRow = false;
};
void paintOverlayRowHeader(QPainter& painter, const QRectF& header, const OverlayRowHeader& row);

// A teal box with a route icon and "GPS".
void paintGpsRowHeader(QPainter& painter, const QRectF& header);

struct VideoRowHeader {
    int64_t trackIndex = 0;
    // The row a video drag or a file drop would create.
    bool createRow = false;
    // The first clip's file name ("Video" without one) and its picture (null: the placeholder).
    QString fileName;
    QImage thumbnail;
};
void paintVideoRowHeader(QPainter& painter, const QRectF& header, const VideoRowHeader& row);

// The text a video row header shows: "Create V<n>" for a create row, "V<n>" otherwise.
QString videoRowHeaderLabel(int64_t trackIndex, bool createRow);
// Where a video row header's label lies (the create row's whole label fits on one line).
QRectF videoRowHeaderLabelArea(const QRectF& header, bool createRow);
// The label's font: 10 px bold.
QFont trackHeaderLabelFont(const QFont& base);

}  // namespace orvelle
