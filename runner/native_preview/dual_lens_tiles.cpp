#include "native_preview/dual_lens_tiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvelle::runner {

namespace {

// What the pass's float arithmetic may differ from these doubles by, in ray z and in radians.
constexpr double kZMargin = 1e-4;
constexpr double kThetaMargin = 1e-4;

// The smallest z of a ray (along the lens's own axis) that the lens surely sees and weighs alone:
// past the seam's blend, within its field and inside its picture. Above 1 when no ray qualifies.
double OneLensZ(const Uniforms& uniforms, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return 2.0;
    }
    const double maxTheta = uniforms.maxTheta;
    // A ray is drawn at rho = theta / maxTheta * radius from the picture's centre; it is inside the
    // picture while rho stays below half the picture's smaller side.
    const double radiusScale = std::abs(static_cast<double>(uniforms.radiusScale));
    const double insideTheta =
        radiusScale > 0.0 ? 0.5 / radiusScale * std::max(maxTheta, 0.01) : std::numeric_limits<double>::infinity();
    const double seenTheta = std::min({maxTheta, insideTheta, std::numbers::pi}) - kThetaMargin;
    if (!(seenTheta > 0.0)) {
        return 2.0;
    }
    return std::max(static_cast<double>(uniforms.seamBlendWidth), std::cos(seenTheta)) + kZMargin;
}

}  // namespace

DualLensTiles DualLensTilesOf(const Uniforms& uniforms, int32_t frontWidth, int32_t frontHeight, int32_t backWidth,
                              int32_t backHeight) {
    DualLensTiles tiles;
    const auto width = static_cast<int32_t>(uniforms.outputWidth);
    const auto height = static_cast<int32_t>(uniforms.outputHeight);
    if (width <= 0 || height <= 0) {
        return tiles;
    }
    const int32_t side = DualLensTiles::kTileSide;
    const int32_t columns = (width + side - 1) / side;
    const int32_t rows = (height + side - 1) / side;
    const bool hasBack = uniforms.hasBack > 0.5f;
    const bool rectilinear = uniforms.globeProjectionBlend <= 0.0f;
    const double frontZ = OneLensZ(uniforms, frontWidth, frontHeight);
    const double backZ = OneLensZ(uniforms, backWidth, backHeight);
    const ViewBasis basis = ViewBasisOf(uniforms);
    // The ray's z at a pixel centre, as turnedRayAt works it out.
    const auto rayZ = [&](int32_t x, int32_t y) {
        const double nx = (x + 0.5) * basis.xStep + basis.xAtZero;
        const double ny = (y + 0.5) * basis.yStep + basis.yAtZero;
        double ray[3];
        double length = 0.0;
        for (int i = 0; i < 3; ++i) {
            ray[i] = nx * basis.axisX[i] + ny * basis.axisY[i] + basis.axisZ[i];
            length += ray[i] * ray[i];
        }
        return length > 0.0 ? ray[2] / std::sqrt(length) : 0.0;
    };
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            const uint32_t tile = static_cast<uint32_t>(column) | static_cast<uint32_t>(row) << 16;
            // Without a back lens the front lens is weighed alone everywhere it sees, black elsewhere.
            if (!hasBack) {
                tiles.frontOnly.push_back(tile);
                continue;
            }
            if (!rectilinear) {
                tiles.blended.push_back(tile);
                continue;
            }
            const int32_t x0 = column * side;
            const int32_t y0 = row * side;
            const int32_t x1 = std::min(x0 + side, width) - 1;
            const int32_t y1 = std::min(y0 + side, height) - 1;
            const double corners[4] = {rayZ(x0, y0), rayZ(x1, y0), rayZ(x0, y1), rayZ(x1, y1)};
            const double lowest = *std::min_element(std::begin(corners), std::end(corners));
            const double highest = *std::max_element(std::begin(corners), std::end(corners));
            if (lowest >= frontZ) {
                tiles.frontOnly.push_back(tile);
            } else if (-highest >= backZ) {
                tiles.backOnly.push_back(tile);
            } else {
                tiles.blended.push_back(tile);
            }
        }
    }
    return tiles;
}

}  // namespace orvelle::runner
