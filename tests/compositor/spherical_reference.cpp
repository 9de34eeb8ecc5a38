/*
 * Renders a 360 view on the CPU in double precision, one output pixel at a time. A pixel becomes a
 * view ray, which is turned by roll, pitch and yaw and handed to the lookup for the chosen
 * projection. The lookup turns the ray into normalised picture coordinates, samples luma and
 * chroma there and returns RGB in 0..1, which is rounded to bytes at the end. Rays have +y up and
 * +z forward while picture rows count downwards, hence the sign changes on y. The slots source[1]
 * and source[2] mean different things to the equirectangular and the packed lookup.
 */
#include "spherical_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace orvelle::runner::testing {

namespace {

using Vec3 = std::array<double, 3>;
constexpr double kRefPi = 3.14159265358979323846;

// The length must not be zero. The globe ray in ReferenceProjection, for one, has length 1 + nx *
// nx + ny * ny before scaling.
Vec3 RefNormalize(const Vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 RefColour(const ReferenceLayer& layer, double u, double v) {
    // Limited range: luma 16..235, chroma 16..240 around 128.
    const double y = (ReferenceSample(layer.image, u, v, 0) - 16.0 / 255.0) * 255.0 / 219.0;
    // Byte 240 gives (240 - 128) / 224 = 0.5 and byte 16 gives -0.5.
    const double cu = (ReferenceSample(layer.chroma, u, v, 0) - 128.0 / 255.0) * 255.0 / 224.0;
    const double cv = (ReferenceSample(layer.chroma, u, v, 1) - 128.0 / 255.0) * 255.0 / 224.0;
    // The clamp comes before callers mix two colours, so seams blend displayable RGB and not raw
    // sums.
    return {std::clamp(y + 1.5748 * cv, 0.0, 1.0), std::clamp(y - 0.1873 * cu - 0.4681 * cv, 0.0, 1.0),
            std::clamp(y + 1.8556 * cu, 0.0, 1.0)};
}

Vec3 RefMix(const Vec3& a, const Vec3& b, double w) {
    return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w};
}

// Gives the normalised position of a ray in one lens's picture, or nullopt when the lens does not
// see it. The ray is taken by value because the back lens turns its own copy.
std::optional<std::array<double, 2>> RefFisheyeUv(Vec3 d, bool back, const ReferencePlane& plane,
                                                  const SphericalUniforms& uniforms) {
    if (back) {
        // A half turn about the y axis brings (0, 0, -1) to (0, 0, 1), so the code below serves
        // both lenses. The angle lens[3] then rolls the back picture about its own axis.
        d = {-d[0], d[1], -d[2]};
        const double b = uniforms.lens[3];
        d = {d[0] * std::cos(b) - d[1] * std::sin(b), d[0] * std::sin(b) + d[1] * std::cos(b), d[2]};
    }
    // Rounding can leave d[2] just above 1, where acos would give NaN.
    const double theta = std::acos(std::clamp(d[2], -1.0, 1.0));
    const double maxTheta = uniforms.lens[1];
    if (theta > maxTheta) {
        return std::nullopt;
    }
    const double width = plane.width;
    const double height = plane.height;
    // The radius grows linearly with the angle. With maxTheta 1.6, lens[0] 0.5 and a 1000x1000
    // picture, a ray at 0.8 lands 250 pixels from the centre.
    const double rho = theta / std::max(maxTheta, 0.01) * std::min(width, height) * uniforms.lens[0];
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // On the lens axis d[0] and d[1] are both near zero and give no direction, so the centre is
    // used instead of dividing by l.
    const double px = width / 2 + (l > 0.000001 ? d[0] / l * rho : 0.0);
    const double py = height / 2 - (l > 0.000001 ? d[1] / l * rho : 0.0);
    // The image circle may reach past the picture's edge, for example when lens[0] is above 0.5.
    if (px < 0 || px >= width || py < 0 || py >= height) {
        return std::nullopt;
    }
    return std::array<double, 2>{px / width, py / height};
}

Vec3 RefDualFisheye(const Vec3& dir, const SphericalUniforms& uniforms, const ReferenceLayer& front,
                    const ReferenceLayer& back) {
    const auto frontUv = RefFisheyeUv(dir, false, front.image, uniforms);
    const auto backUv = uniforms.angles[3] > 0.5 ? RefFisheyeUv(dir, true, back.image, uniforms) : std::nullopt;
    if (frontUv && backUv) {
        const double width = uniforms.lens[2];
        // Across the seam z runs from -width (all back) to +width (all front). With width 0.1 and
        // z = 0.05, t is 0.75 and the smoothed front weight is 0.84375.
        const double t = std::clamp((dir[2] + width) / (2 * width), 0.0, 1.0);
        return RefMix(RefColour(back, (*backUv)[0], (*backUv)[1]), RefColour(front, (*frontUv)[0], (*frontUv)[1]),
                      t * t * (3 - 2 * t));
    }
    if (frontUv) {
        return RefColour(front, (*frontUv)[0], (*frontUv)[1]);
    }
    if (backUv) {
        return RefColour(back, (*backUv)[0], (*backUv)[1]);
    }
    // Rays that neither lens covers are black.
    return {0, 0, 0};
}

Vec3 RefEquirect(const Vec3& dir, const SphericalUniforms& uniforms, const ReferenceLayer& front) {
    const double lon = std::atan2(dir[0], dir[2]);
    const double lat = std::asin(std::clamp(dir[1], -1.0, 1.0));
    const double width = front.image.width;
    const double height = front.image.height;
    // A positive source[1] or source[2] limits sampling to the visible part of a padded picture:
    // 1920 visible of 2048 columns scales u by 0.9375. Zero means the whole picture.
    const double visibleWidth = uniforms.source[1] > 0 ? uniforms.source[1] : width;
    const double visibleHeight = uniforms.source[2] > 0 ? uniforms.source[2] : height;
    const double u = 0.5 + lon / (2 * kRefPi);
    // Subtracting the floor wraps u into [0, 1), so longitude pi, where u is 1, reads the left
    // edge.
    return RefColour(front, (u - std::floor(u)) * std::min(1.0, visibleWidth / std::max(1.0, width)),
                     (0.5 - lat / kRefPi) * std::min(1.0, visibleHeight / std::max(1.0, height)));
}

// Picks the cube face by the ray's largest component, finds the place on that face, then maps it
// to the packed row, whose two outer columns hold a 64 pixel overlap. The front layer supplies the
// top row of three faces and the back layer the bottom row.
Vec3 RefPackedEac(const Vec3& dir, const SphericalUniforms& uniforms, const ReferenceLayer& front,
                  const ReferenceLayer& back) {
    const double x = dir[1];
    const double s = dir[0];  // -(-x)
    const double z = dir[2];
    const double ax = std::abs(x);
    const double ay = std::abs(s);
    const double az = std::abs(z);
    double fu = 0;
    double fv = 0;
    double column = 1;
    bool top = true;
    // On a tie the earlier branch wins. The chosen component is nonzero for a unit ray, so the
    // divisions hold and fu and fv stay within -1..1.
    if (ax >= ay && ax >= az) {
        fu = -z / x;
        fv = x > 0 ? s / x : -s / x;
        column = x > 0 ? 2 : 0;
    } else if (ay >= ax && ay >= az) {
        top = false;
        fu = s > 0 ? x / s : -x / s;
        fv = -z / s;
        column = s > 0 ? 0 : 2;
        // This face is stored a quarter turn round. make_pair copies both values first, so neither
        // is overwritten before it is read.
        std::tie(fu, fv) = std::make_pair(fv, -fu);
    } else if (z > 0) {
        fu = x / z;
        fv = s / z;
    } else {
        top = false;
        fu = x / z;
        fv = -s / z;
        std::tie(fu, fv) = std::make_pair(-fv, fu);
    }
    // Equal angles take equal widths on the face: -1, 0 and 1 become 0, 0.5 and 1.
    fu = 2 / kRefPi * std::atan(fu) + 0.5;
    fv = 2 / kRefPi * std::atan(fv) + 0.5;
    const double cube = uniforms.source[2];
    // A one pixel margin keeps positions inside their face: with cube 1344, fu from 0 to 1 covers
    // 1 to 1343 of the column.
    const double idealX = column * cube + 1 + fu * (cube - 2);
    const double idealY = 1 + fv * (cube - 2);
    // The pixels each outer column gives up so that three faces and two overlaps fit the row. With
    // cube 1344 and source[1] 4096, gap is (4032 + 128 - 4096) / 2 = 32.
    const double gap = (3 * cube + 128 - uniforms.source[1]) / 2;
    double packedX = 0;
    double blend = 0;
    if (idealX < cube || idealX > 2 * cube) {
        const double compressed = cube - gap;
        const double localX = std::fmod(idealX, cube) * compressed / cube;
        double dx = idealX >= 2 * cube ? 2 * cube + 64 - gap : 0;
        // Past the overlap the second copy's 64 pixels are skipped. With the numbers above,
        // compressed is 1312 and the overlap runs from 624 to 688; at 656 the pixels 656 and 720
        // mix half and half, and from 688 on the read continues at 752 without a jump.
        if (localX >= (compressed + 64) / 2) {
            dx += 64;
        }
        packedX = localX + dx;
        if ((compressed - 64) / 2 < localX && localX < (compressed + 64) / 2) {
            blend = (localX - (compressed - 64) / 2) / 64;
        }
    } else {
        // The middle column is not squeezed. With the same numbers it starts at 1344 + 64 - 32 =
        // 1376, right after the left column's 1312 + 64 pixels.
        packedX = idealX + 64 - gap;
    }
    const ReferenceLayer& row = top ? front : back;
    const double width = front.image.width;
    const double height = front.image.height;
    const double u = (packedX + 0.5) / width;
    const double v = (idealY + 0.5) / height;
    const Vec3 colour = RefColour(row, u, v);
    return blend > 0 ? RefMix(colour, RefColour(row, u + 64 / width, v), blend) : colour;
}

}  // namespace

std::vector<uint8_t> ReferenceProjection(SphericalProjection projection, const SphericalUniforms& uniforms,
                                         const ReferenceLayer& front, const ReferenceLayer& back) {
    const int width = static_cast<int>(uniforms.view[0]);
    const int height = static_cast<int>(uniforms.view[1]);
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // view[2] and view[3] are full angles in radians, so half of each gives the edge of the image
    // plane.
    const double tanH = std::tan(uniforms.view[2] / 2.0);
    const double tanV = std::tan(uniforms.view[3] / 2.0);
    const double yaw = uniforms.angles[0];
    const double pitch = uniforms.angles[1];
    const double roll = uniforms.angles[2];
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Rays go through pixel centres: in a view 4 pixels wide, pixel 0 sits at -0.75 *
            // tanH.
            const double nx = (2.0 * (px + 0.5) / width - 1.0) * tanH;
            const double ny = (1.0 - 2.0 * (py + 0.5) / height) * tanV;
            const Vec3 perspective = RefNormalize({nx, ny, 1.0});
            // The globe ray leans twice as far from the axis as the perspective one: at nx = 1, ny
            // = 0 they point 90 and 45 degrees away. Mixing two unit rays shortens them, so the
            // mix is normalised again.
            const Vec3 globe = RefNormalize({2 * nx, 2 * ny, 1.0 - (nx * nx + ny * ny)});
            Vec3 d = RefNormalize(RefMix(perspective, globe, uniforms.source[0]));
            // The order matters: roll about z, then pitch about x, then yaw about y. The centre
            // ray ends up at (sin yaw * cos pitch, sin pitch, cos yaw * cos pitch), so positive
            // pitch looks up.
            d = {d[0] * std::cos(roll) - d[1] * std::sin(roll), d[0] * std::sin(roll) + d[1] * std::cos(roll), d[2]};
            d = {d[0], d[1] * std::cos(pitch) + d[2] * std::sin(pitch),
                 -d[1] * std::sin(pitch) + d[2] * std::cos(pitch)};
            d = {d[0] * std::cos(yaw) + d[2] * std::sin(yaw), d[1], -d[0] * std::sin(yaw) + d[2] * std::cos(yaw)};
            Vec3 colour;
            switch (projection) {
                case SphericalProjection::dualFisheye:
                    colour = RefDualFisheye(d, uniforms, front, back);
                    break;
                case SphericalProjection::packedEac:
                    colour = RefPackedEac(d, uniforms, front, back);
                    break;
                case SphericalProjection::equirectangular:
                    colour = RefEquirect(d, uniforms, front);
                    break;
            }
            uint8_t* texel = &out[(static_cast<size_t>(py) * width + px) * 4];
            for (int c = 0; c < 3; ++c) {
                // Rounds to nearest, so 0.5 becomes 128; a plain cast would give 127.
                texel[c] = static_cast<uint8_t>(std::lround(std::clamp(colour[c], 0.0, 1.0) * 255.0));
            }
            texel[3] = 255;
        }
    }
    return out;
}

}  // namespace orvelle::runner::testing
