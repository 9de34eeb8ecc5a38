#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRect>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/path_coverage_fill.h"

namespace orvelle {

// The coverage of a path filled under a scaled painter, made once per scale step and place and
// laid again (fillCoverageOnImage) while they recur: a scale that swings back and forth (a
// breathing title) shows the same scales cycle after cycle, and filling the outline costs many
// times laying its coverage. Scales are kept to steps that move no point of the path by more than
// kMaxScaleShiftPx and places to a sixteenth of a pixel, so one coverage stands for every painter
// within a step: the fill moves by at most 3/32 px from where the direct fill lays it. One
// painting thread owns a cache (forCurrentThread); kept most recently used first within a byte
// budget.
class KeptScaledCoverage {
public:
    static constexpr double kMaxScaleShiftPx = 1.0 / 16.0;
    static constexpr int kPlaceSteps = 16;
    static constexpr std::size_t kMaxBytes = 48u << 20;

    static KeptScaledCoverage& forCurrentThread();

    // Fills in `color` the path `outline` answers (in the painter's logical coordinates), whose
    // points lie within `reach` logical units of `centre`. `source` names the path: it makes the
    // same path about the same centre each time, wherever that centre lies (it is held while
    // kept). True when it drew; false leaves the fill to the caller: a transform other than a
    // scale and a move, a painter the coverage fill does not take, a path it leaves to Qt.
    bool fill(QPainter& painter, const std::shared_ptr<const void>& source, const QPointF& centre, double reach,
              const std::function<QPainterPath()>& outline, ArgbColor color);

    std::size_t size() const { return entries_.size(); }

private:
    struct Key {
        const void* source = nullptr;
        double step = 0.0;
        int64_t scaleX = 0;
        int64_t scaleY = 0;
        int64_t placeX = 0;
        int64_t placeY = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        std::shared_ptr<const void> source;
        QRect rect;  // device pixels; `coverage` holds rect.width() bytes a row
        std::vector<uchar> coverage;
        std::vector<CoverageRun> runs;
    };

    std::list<Entry> entries_;  // most recently used first
    std::size_t bytes_ = 0;
};

}  // namespace orvelle
