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

// A lens's texels a radian off its axis, as the passes work its radius out.
double TexelsPerRadian(const Uniforms& uniforms, int32_t width, int32_t height) {
    return std::min(width, height) * static_cast<double>(uniforms.radiusScale) /
           std::max(static_cast<double>(uniforms.maxTheta), 0.01);
}

// The scale of an interpolated tile (dual_lens_tiles.h) where a ray of the lens's own z and
// sideways length `sideways` (normalised) meets the lens. In floats, as the passes work: the
// differences the bound weighs are some 1e-4 of the scale, far above a float's rounding.
float LensScale(float z, float sideways, float texelsPerRadian) {
    const float theta = std::acos(std::clamp(z, -1.0f, 1.0f));
    return (sideways > 1e-6f ? theta / sideways : 1.0f) * texelsPerRadian;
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
    // The normalised ray's z and sideways length at a point of the output, as turnedRayAt works
    // them out (a pixel's centre is at + 0.5).
    struct Ray {
        double z = 0.0;
        double sideways = 0.0;
    };
    const auto rayAt = [&](double x, double y) {
        const double nx = x * basis.xStep + basis.xAtZero;
        const double ny = y * basis.yStep + basis.yAtZero;
        double ray[3];
        double length = 0.0;
        for (int i = 0; i < 3; ++i) {
            ray[i] = nx * basis.axisX[i] + ny * basis.axisY[i] + basis.axisZ[i];
            length += ray[i] * ray[i];
        }
        length = std::sqrt(length);
        return length > 0.0 ? Ray{ray[2] / length, std::sqrt(ray[0] * ray[0] + ray[1] * ray[1]) / length} : Ray{};
    };
    const auto rayZ = [&](int32_t x, int32_t y) { return rayAt(x + 0.5, y + 0.5).z; };
    // The back lens sees the ray's z turned about; its roll about its axis keeps the sideways part.
    const auto frontTexels = static_cast<float>(TexelsPerRadian(uniforms, frontWidth, frontHeight));
    const auto backTexels = static_cast<float>(TexelsPerRadian(uniforms, backWidth, backHeight));
    // A lens's exact scale at a point of the output, with the ray's sideways length there.
    struct ScalePoint {
        float scale = 0.0f;
        float sideways = -1.0f;  // below 0 until worked out
    };
    const auto scaleAt = [&](double x, double y, bool back) {
        const auto nx = static_cast<float>(x) * basis.xStep + basis.xAtZero;
        const auto ny = static_cast<float>(y) * basis.yStep + basis.yAtZero;
        float ray[3];
        for (int i = 0; i < 3; ++i) {
            ray[i] = nx * basis.axisX[i] + ny * basis.axisY[i] + basis.axisZ[i];
        }
        const float inverseLength = 1.0f / std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
        const float z = ray[2] * inverseLength;
        const float sideways = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1]) * inverseLength;
        return ScalePoint{LensScale(back ? -z : z, sideways, back ? backTexels : frontTexels), sideways};
    };
    // The tiles' corners (kind 0), the midpoints of their bottom and top sides (1) and of their
    // left and right sides (2): points neighbouring tiles share, each worked out when a tile first
    // asks for it.
    const auto edgeX = [&](int32_t column) { return static_cast<double>(std::min(column * side, width)); };
    const auto edgeY = [&](int32_t row) { return static_cast<double>(std::min(row * side, height)); };
    std::vector<ScalePoint> grids[2][3];
    const auto gridPoint = [&](int kind, bool back, int32_t column, int32_t row) {
        std::vector<ScalePoint>& grid = grids[back ? 1 : 0][kind];
        const auto gridColumns = static_cast<size_t>(kind == 1 ? columns : columns + 1);
        if (grid.empty()) {
            grid.resize(gridColumns * static_cast<size_t>(kind == 2 ? rows : rows + 1));
        }
        ScalePoint& point = grid[static_cast<size_t>(row) * gridColumns + static_cast<size_t>(column)];
        if (point.sideways < 0.0f) {
            const double x = kind == 1 ? (edgeX(column) + edgeX(column + 1)) / 2.0 : edgeX(column);
            const double y = kind == 2 ? (edgeY(row) + edgeY(row + 1)) / 2.0 : edgeY(row);
            point = scaleAt(x, y, back);
        }
        return point;
    };
    // Lists a one-lens tile as interpolated when the scale taken linearly between its corners stays
    // within kInterpolatedTexels of the exact one (the bound in dual_lens_tiles.h); else as `exact`.
    const auto addOneLensTile = [&](uint32_t tile, int32_t column, int32_t row, bool back,
                                    std::vector<uint32_t>& exact) {
        const float corners[4] = {gridPoint(0, back, column, row).scale, gridPoint(0, back, column + 1, row).scale,
                                   gridPoint(0, back, column, row + 1).scale,
                                   gridPoint(0, back, column + 1, row + 1).scale};
        // The midpoints of the sides and of the diagonal from (x0, y0) to (x1, y1), each with the
        // corners it lies between.
        struct Midpoint {
            ScalePoint exact;
            int first;
            int second;
        };
        const Midpoint midpoints[5] = {
            {gridPoint(1, back, column, row), 0, 1},
            {gridPoint(1, back, column, row + 1), 2, 3},
            {gridPoint(2, back, column, row), 0, 2},
            {gridPoint(2, back, column + 1, row), 1, 3},
            {scaleAt((edgeX(column) + edgeX(column + 1)) / 2.0, (edgeY(row) + edgeY(row + 1)) / 2.0, back), 0, 3}};
        float largest = 0.0f;
        for (const Midpoint& midpoint : midpoints) {
            const float between = (corners[midpoint.first] + corners[midpoint.second]) / 2.0f;
            largest = std::max(largest, midpoint.exact.sideways * std::abs(between - midpoint.exact.scale));
        }
        if (largest * 4.0 / 3.0 > DualLensTiles::kInterpolatedTexels) {
            exact.push_back(tile);
            return;
        }
        (back ? tiles.backInterpolated : tiles.frontInterpolated).push_back(tile);
        std::vector<float>& scales = back ? tiles.backCornerScales : tiles.frontCornerScales;
        for (const float scale : corners) {
            scales.push_back(scale);
        }
    };
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            const uint32_t tile = static_cast<uint32_t>(column) | static_cast<uint32_t>(row) << 16;
            // Without a back lens the front lens is weighed alone everywhere it sees, black elsewhere.
            if (!hasBack && !rectilinear) {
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
                addOneLensTile(tile, column, row, false, tiles.frontOnly);
            } else if (!hasBack) {
                tiles.frontOnly.push_back(tile);
            } else if (-highest >= backZ) {
                addOneLensTile(tile, column, row, true, tiles.backOnly);
            } else {
                tiles.blended.push_back(tile);
            }
        }
    }
    return tiles;
}

}  // namespace orvelle::runner
