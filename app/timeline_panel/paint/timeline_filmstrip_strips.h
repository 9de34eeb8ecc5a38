#pragma once

#include <QObject>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "native_preview/model/native_spherical_preview_calibration.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/video_clip_filmstrip.h"
#include "timeline_panel/paint/timeline_filmstrip_painter.h"

namespace orvelle {

class ProjectState;
class TimelineFilmstripCache;
class TimelineLayout;

// The filmstrips of the video clip boxes in view: after each layout or scroll it works out the
// tiles each visible strip shows (one more on each side), registers them with the cache with the
// strip as their owner, and releases the strips that left the view. Painting then only looks up
// what layOut left. UI thread only.
class TimelineFilmstripStrips {
public:
    struct Pass {
        const TimelineLayout* layout = nullptr;
        const ProjectState* project = nullptr;
        bool pinching = false;
        // Content x of the view's left (past the header column) and right edge; stack y of its
        // top and bottom.
        VisibleContentWindow window;
        double stackTop = 0.0;
        double stackBottom = 0.0;
        double devicePixelRatio = 1.0;
        std::optional<std::string> selectedClipId;
        NativeSphericalPreviewCalibration calibration;
        // Where a clip is drawn while a gesture moves or trims it; empty: where it is stored.
        std::function<VideoClipVisualLayout(const VideoClip::Ptr&)> visualLayout;
    };

    explicit TimelineFilmstripStrips(TimelineFilmstripCache* cache);
    ~TimelineFilmstripStrips();
    TimelineFilmstripStrips(const TimelineFilmstripStrips&) = delete;
    TimelineFilmstripStrips& operator=(const TimelineFilmstripStrips&) = delete;

    TimelineFilmstripCache* cache() const { return cache_; }
    void layOut(const Pass& pass);
    // Lets every strip go (the view is hidden or gone).
    void releaseAll();
    // The strip of a clip laid out by the last pass; none for a clip out of view.
    const TimelineFilmstripStrip* stripFor(const std::string& clipId) const;
    // The strip areas (content x, stack y) of the clips that show this asset.
    std::vector<QRectF> areasOf(const std::string& identityKey) const;
    // The tile areas (content x, stack y, cut to their strip) whose picture may have changed now
    // that the tiles of `arrivedKeys` are in memory: those tiles, and the tiles still without a
    // picture of their own (they may take one of the new ones as a stand-in). Tiles already
    // showing their own picture are left out; `arrivedKeys` empty (a poster came) gives whole
    // strips.
    std::vector<QRectF> changedTileAreas(const std::string& identityKey, const QStringList& arrivedKeys) const;
    std::size_t stripCount() const { return strips_.size(); }

private:
    struct Entry {
        TimelineFilmstripStrip strip;
        QRectF area;
        uint64_t pass = 0;
    };

    TimelineFilmstripCache* cache_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> strips_;
    uint64_t pass_ = 0;
};

}  // namespace orvelle
