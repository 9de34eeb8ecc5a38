/*
 * Turns the control points of a text layout into a dense polyline and finds positions along it by
 * length. fromLayout() scales the points to the canvas, samples the curve and stores the running
 * length at each sample; sampleAt() searches those lengths and interpolates between two
 * neighbours. Both lists have the same size and at least two entries, which the search relies on.
 */
#include "text/model/ai_path.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

AiPath::AiPath(std::vector<QPointF> samples, std::vector<double> cumulative, QRectF bounds, bool closed)
    : samples_(std::move(samples)), cumulative_(std::move(cumulative)), bounds_(bounds), closed_(closed) {}

std::optional<AiPath> AiPath::fromLayout(const TextAiLayout& layout, const QSizeF& canvasSize) {
    const int count = static_cast<int>(layout.path().size());
    if (count < static_cast<int>(TextAiLayout::kMinPoints)) {
        return std::nullopt;
    }
    std::vector<QPointF> points;
    points.reserve(layout.path().size());
    for (const auto& point : layout.path()) {
        // Layout points are fractions of the canvas: x 0.5 on a width of 1920 becomes 960.
        points.emplace_back(point.x() * canvasSize.width(), point.y() * canvasSize.height());
    }
    // Control point by index: wrapped on a closed path, held at the ends on an open one.
    const auto at = [&](int index) -> const QPointF& {
        if (layout.closed()) {
            // The remainder of a negative number is negative in C++, so count is added and the
            // remainder taken again: with 4 points, index -1 gives -1, then 3, the last point.
            return points[static_cast<std::size_t>(((index % count) + count) % count)];
        }
        return points[static_cast<std::size_t>(std::min(std::max(index, 0), count - 1))];
    };

    // A closed path has one more segment, from the last point back to the first. Four points give
    // 4 segments and 129 samples when closed, 3 segments and 97 samples when open.
    const int segments = layout.closed() ? count : count - 1;
    std::vector<QPointF> samples;
    samples.reserve(static_cast<std::size_t>(segments * kSamplesPerSegment + 1));
    for (int segment = 0; segment < segments; ++segment) {
        const QPointF p0 = at(segment - 1);
        const QPointF p1 = at(segment);
        const QPointF p2 = at(segment + 1);
        const QPointF p3 = at(segment + 2);
        for (int k = 0; k < kSamplesPerSegment; ++k) {
            // Runs from 0 to 31/32. The end of a segment is left out because it is the first
            // sample of the next one; the very last end is added after the loop.
            const double w = static_cast<double>(k) / kSamplesPerSegment;
            const double w2 = w * w;
            const double w3 = w2 * w;
            const auto curve = [&](double c0, double c1, double c2, double c3) {
                return 0.5 * (2.0 * c1 + (c2 - c0) * w + (2.0 * c0 - 5.0 * c1 + 4.0 * c2 - c3) * w2 +
                              (3.0 * c1 - c0 - 3.0 * c2 + c3) * w3);
            };
            samples.emplace_back(curve(p0.x(), p1.x(), p2.x(), p3.x()), curve(p0.y(), p1.y(), p2.y(), p3.y()));
        }
    }
    samples.push_back(layout.closed() ? samples.front() : points.back());

    std::vector<double> cumulative;
    cumulative.reserve(samples.size());
    cumulative.push_back(0.0);
    double left = samples.front().x(), right = left, top = samples.front().y(), bottom = top;
    for (std::size_t index = 1; index < samples.size(); ++index) {
        const QPointF delta = samples[index] - samples[index - 1];
        cumulative.push_back(cumulative.back() + std::hypot(delta.x(), delta.y()));
        left = std::min(left, samples[index].x());
        right = std::max(right, samples[index].x());
        top = std::min(top, samples[index].y());
        bottom = std::max(bottom, samples[index].y());
    }
    // Written as a negated comparison so that a NaN length is refused as well.
    if (!(cumulative.back() > 0.001)) {
        return std::nullopt;
    }
    return AiPath(std::move(samples), std::move(cumulative), QRectF(QPointF(left, top), QPointF(right, bottom)),
                  layout.closed());
}

AiPathSample AiPath::sampleAt(double fraction) const {
    if (!std::isfinite(fraction)) {
        fraction = 0.0;
    }
    // On a closed path -0.25 becomes 0.75, and 1.0 becomes 0, the start.
    const double f = closed_ ? fraction - std::floor(fraction) : std::min(std::max(fraction, 0.0), 1.0);
    const double distance = f * totalLength();

    std::size_t lo = 0;
    std::size_t hi = cumulative_.size() - 1;
    // Narrows down to two neighbouring samples around the distance. A distance exactly on an inner
    // sample ends with that sample as hi.
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (distance <= cumulative_[mid]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // The floor avoids a division by zero where two samples coincide.
    const double segment = std::max(0.0001, cumulative_[hi] - cumulative_[lo]);
    const double s = std::min(std::max((distance - cumulative_[lo]) / segment, 0.0), 1.0);
    const QPointF& from = samples_[lo];
    const QPointF& to = samples_[hi];
    // The angle is that of the straight piece between the two samples, so it changes in small
    // steps along the curve.
    return AiPathSample{from + (to - from) * s, std::atan2(to.y() - from.y(), to.x() - from.x())};
}

}  // namespace orvelle
