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
// sideways length `sideways` (normalised) meets the lens.
double LensScale(double z, double sideways, double texelsPerRadian) {
    const double theta = std::acos(std::clamp(z, -1.0, 1.0));
    return (sideways > 1e-6 ? theta / sideways : 1.0) * texelsPerRadian;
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
    const double frontTexels = TexelsPerRadian(uniforms, frontWidth, frontHeight);
    const double backTexels = TexelsPerRadian(uniforms, backWidth, backHeight);
    const auto scaleAt = [&](double x, double y, bool back) {
        const Ray ray = rayAt(x, y);
        return LensScale(back ? -ray.z : ray.z, ray.sideways, back ? backTexels : frontTexels);
    };
    // The scales at the tiles' corners, a lens's grid made when a tile first needs it.
    const int32_t gridColumns = columns + 1;
    std::vector<double> cornerScales[2];
    const auto cornerScale = [&](int32_t column, int32_t row, bool back) {
        std::vector<double>& grid = cornerScales[back ? 1 : 0];
        if (grid.empty()) {
            grid.resize(static_cast<size_t>(gridColumns) * static_cast<size_t>(rows + 1));
            for (int32_t y = 0; y <= rows; ++y) {
                for (int32_t x = 0; x <= columns; ++x) {
                    grid[static_cast<size_t>(y) * static_cast<size_t>(gridColumns) + static_cast<size_t>(x)] =
                        scaleAt(std::min(x * side, width), std::min(y * side, height), back);
                }
            }
        }
        return grid[static_cast<size_t>(row) * static_cast<size_t>(gridColumns) + static_cast<size_t>(column)];
    };
    // Lists a one-lens tile as interpolated when the scale taken linearly between its corners stays
    // within kInterpolatedTexels of the exact one (the bound in dual_lens_tiles.h); else as `exact`.
    const auto addOneLensTile = [&](uint32_t tile, int32_t column, int32_t row, bool back,
                                    std::vector<uint32_t>& exact) {
        const double x0 = column * side;
        const double y0 = row * side;
        const double x1 = std::min((column + 1) * side, width);
        const double y1 = std::min((row + 1) * side, height);
        const double corners[4] = {cornerScale(column, row, back), cornerScale(column + 1, row, back),
                                   cornerScale(column, row + 1, back), cornerScale(column + 1, row + 1, back)};
        // The midpoints of the sides and of the diagonal from (x0, y0) to (x1, y1), each with the
        // corners it lies between.
        struct Midpoint {
            double x;
            double y;
            int first;
            int second;
        };
        const double xm = (x0 + x1) / 2.0;
        const double ym = (y0 + y1) / 2.0;
        const Midpoint midpoints[5] = {{xm, y0, 0, 1}, {xm, y1, 2, 3}, {x0, ym, 0, 2}, {x1, ym, 1, 3}, {xm, ym, 0, 3}};
        double largest = 0.0;
        for (const Midpoint& midpoint : midpoints) {
            const Ray ray = rayAt(midpoint.x, midpoint.y);
            const double exactScale =
                LensScale(back ? -ray.z : ray.z, ray.sideways, back ? backTexels : frontTexels);
            const double between = (corners[midpoint.first] + corners[midpoint.second]) / 2.0;
            largest = std::max(largest, ray.sideways * std::abs(between - exactScale));
        }
        if (largest * 4.0 / 3.0 > DualLensTiles::kInterpolatedTexels) {
            exact.push_back(tile);
            return;
        }
        (back ? tiles.backInterpolated : tiles.frontInterpolated).push_back(tile);
        std::vector<float>& scales = back ? tiles.backCornerScales : tiles.frontCornerScales;
        for (const double scale : corners) {
            scales.push_back(static_cast<float>(scale));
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
