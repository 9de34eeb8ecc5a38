#pragma once

#include <cmath>

#include <QSizeF>

namespace orvelle {

// Whether a painter has room to draw: both sides finite and larger than `minimumSide`. A size that
// is zero, negative, NaN or infinite draws nothing rather than a picture from nonsense coordinates.
inline bool drawableSize(const QSizeF& size, double minimumSide = 0.0) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > minimumSide &&
           size.height() > minimumSide;
}

}  // namespace orvelle
