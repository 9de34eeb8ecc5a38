#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "text/model/text_ai_parts.h"

namespace orvelle {

struct AiPathSample {
    QPointF point;
    double angleRad = 0.0;  // direction of the path at the point
};

// The smooth curve a path layout lays text along: a uniform Catmull-Rom curve through the
// layout's points, sampled 32 times per segment, in canvas pixels. Immutable.
class AiPath {
public:
    static constexpr int kSamplesPerSegment = 32;

    // None when the layout has fewer than 3 points or the curve is (nearly) zero length.
    static std::optional<AiPath> fromLayout(const TextAiLayout& layout, const QSizeF& canvasSize);

    // The point and direction at `fraction` of the length: an open path clamps the fraction to
    // [0, 1], a closed one wraps it (1.25 is 0.25). A non-finite fraction reads as 0.
    AiPathSample sampleAt(double fraction) const;

    const std::vector<QPointF>& samples() const { return samples_; }
    const std::vector<double>& cumulativeLengths() const { return cumulative_; }  // 0 at the first
    double totalLength() const { return cumulative_.back(); }
    const QRectF& bounds() const { return bounds_; }
    bool closed() const { return closed_; }

private:
    AiPath(std::vector<QPointF> samples, std::vector<double> cumulative, QRectF bounds, bool closed);

    std::vector<QPointF> samples_;
    std::vector<double> cumulative_;
    QRectF bounds_;
    bool closed_ = false;
};

}  // namespace orvelle
