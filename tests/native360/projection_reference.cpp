/*
 * Renders a projected view on the CPU, pixel by pixel, to give an RGBA picture that another
 * picture can be measured against. For the three panoramic projections a pixel becomes a view ray,
 * the ray is turned by yaw, pitch and roll, and its direction picks the place to sample; the flat
 * projection goes straight from pixel to picture. All of them end in the same bilinear NV12
 * sampler and colour conversion, then rounding to bytes. The functions keep no state between
 * calls, so pixels may be computed in any order, but the output is stored row by row from the top.
 */
#include "projection_reference.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace orvelle::runner::testing {

namespace {

struct Vec3 {
    double x;
    double y;
    double z;
};

// The vector must not be zero, since the length is a divisor. ViewRay meets this: its first vector
// has z = 1 and its second has length 1 + nx² + ny².
Vec3 Normalised(Vec3 v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

double Clamp01(double value) {
    return std::min(std::max(value, 0.0), 1.0);
}

// One channel of a plane of `channels` bytes a texel, sampled at normalised `u`, `v`.
double SamplePlane(const std::vector<uint8_t>& texels, int width, int height, int channels, int channel, double u,
                   double v) {
    // Texel centres lie at half positions, so u = 0.5 / width gives tx = 0 and returns the first
    // texel unmixed.
    const double tx = u * width - 0.5;
    const double ty = v * height - 0.5;
    const double fx0 = std::floor(tx);
    const double fy0 = std::floor(ty);
    const double fx = tx - fx0;
    const double fy = ty - fy0;
    auto at = [&](double x, double y) {
        // Clamping repeats the edge texel when a neighbour falls outside the plane, and it happens
        // before the cast so the index is never negative. Width and height must be at least 1.
        const int cx = static_cast<int>(std::min(std::max(x, 0.0), width - 1.0));
        const int cy = static_cast<int>(std::min(std::max(y, 0.0), height - 1.0));
        return texels[(static_cast<size_t>(cy) * static_cast<size_t>(width) + static_cast<size_t>(cx)) *
                          static_cast<size_t>(channels) +
                      static_cast<size_t>(channel)] /
               255.0;
    };
    const double top = at(fx0, fy0) * (1.0 - fx) + at(fx0 + 1.0, fy0) * fx;
    const double bottom = at(fx0, fy0 + 1.0) * (1.0 - fx) + at(fx0 + 1.0, fy0 + 1.0) * fx;
    return top * (1.0 - fy) + bottom * fy;
}

Vec3 SamplePicture(const Nv12Picture& picture, double u, double v) {
    // Limited range: luma 16..235, chroma 16..240 around 128.
    const double luma =
        (SamplePlane(picture.luma, picture.width, picture.height, 1, 0, u, v) - 16.0 / 255.0) * 255.0 / 219.0;
    // Chroma is sampled at the same normalised position in its own, separately sized plane. Byte 0
    // of each pair feeds cu and byte 1 feeds cv.
    const double cu =
        (SamplePlane(picture.chroma, picture.chromaWidth(), picture.chromaHeight(), 2, 0, u, v) - 128.0 / 255.0) *
        255.0 / 224.0;
    const double cv =
        (SamplePlane(picture.chroma, picture.chromaWidth(), picture.chromaHeight(), 2, 1, u, v) - 128.0 / 255.0) *
        255.0 / 224.0;
    // BT.709 coefficients. Luma 126 with both chroma at 128 gives 110 / 219 = 0.502 in each
    // channel, which ToByte turns into 128. Saturated inputs can leave 0..1, hence the clamps.
    return {Clamp01(luma + 1.5748 * cv), Clamp01(luma - 0.1873 * cu - 0.4681 * cv), Clamp01(luma + 1.8556 * cu)};
}

Vec3 Mix(Vec3 a, Vec3 b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Builds a unit ray with x right, y up and z forward; the fields of view are in radians. The globe
// ray leans from the axis by twice the perspective angle: at distance 1 from the centre, 90
// degrees instead of 45. The blend moves between the two, and the mix is normalised again because
// it is shorter than a unit vector.
Vec3 ViewRay(const Uniforms& u, int x, int y) {
    const double nx = (2.0 * (x + 0.5) / u.outputWidth - 1.0) * std::tan(u.hFov / 2.0);
    const double ny = (1.0 - 2.0 * (y + 0.5) / u.outputHeight) * std::tan(u.vFov / 2.0);
    const Vec3 perspective = Normalised({nx, ny, 1.0});
    const Vec3 globe = Normalised({2.0 * nx, 2.0 * ny, 1.0 - (nx * nx + ny * ny)});
    return Normalised(Mix(perspective, globe, u.globeProjectionBlend));
}

// Roll about z comes first, then pitch about x, then yaw about y; another order gives another
// view. Positive pitch lifts the forward ray towards +y and positive yaw turns it towards +x.
Vec3 Rotate(const Uniforms& u, Vec3 ray) {
    const double r = u.roll;
    const double p = u.pitch;
    const double w = u.yaw;
    const Vec3 rolled{ray.x * std::cos(r) - ray.y * std::sin(r), ray.x * std::sin(r) + ray.y * std::cos(r), ray.z};
    const Vec3 pitched{rolled.x, rolled.y * std::cos(p) + rolled.z * std::sin(p),
                       -rolled.y * std::sin(p) + rolled.z * std::cos(p)};
    return {pitched.x * std::cos(w) + pitched.z * std::sin(w), pitched.y,
            -pitched.x * std::sin(w) + pitched.z * std::cos(w)};
}

// Finds the share of the stored picture that holds image rather than padding: 1080 visible rows
// out of 1088 give sy = 0.993. A visible size of zero means the whole picture, and the cap at 1
// keeps samples inside it.
void VisibleScale(const Uniforms& u, const Nv12Picture& picture, double& sx, double& sy) {
    const double vw = u.sourceVisibleWidth > 0 ? u.sourceVisibleWidth : picture.width;
    const double vh = u.sourceVisibleHeight > 0 ? u.sourceVisibleHeight : picture.height;
    sx = std::min(1.0, vw / std::max(1.0, static_cast<double>(picture.width)));
    sy = std::min(1.0, vh / std::max(1.0, static_cast<double>(picture.height)));
}

Vec3 EquirectPixel(const Uniforms& u, const Nv12Picture& picture, int x, int y) {
    const Vec3 ray = Rotate(u, ViewRay(u, x, y));
    const double longitude = std::atan2(ray.x, ray.z);
    const double latitude = std::asin(std::min(std::max(ray.y, -1.0), 1.0));
    double sx = 1.0;
    double sy = 1.0;
    VisibleScale(u, picture, sx, sy);
    // Straight ahead maps to 0.5, the middle column. Subtracting the floor folds 1.0 back to 0,
    // and it must precede the scaling by sx so that the wrap happens at the visible width.
    const double turn = 0.5 + longitude / (2.0 * std::numbers::pi);
    return SamplePicture(picture, (turn - std::floor(turn)) * sx, (0.5 - latitude / std::numbers::pi) * sy);
}

Vec3 FlatPixel(const Uniforms& u, const Nv12Picture& picture, int x, int y) {
    const double vw = u.sourceVisibleWidth > 0 ? u.sourceVisibleWidth : picture.width;
    const double vh = u.sourceVisibleHeight > 0 ? u.sourceVisibleHeight : picture.height;
    double sx = 1.0;
    double sy = 1.0;
    VisibleScale(u, picture, sx, sy);
    const double sourceAspect = vw / std::max(1.0, vh);
    const double targetAspect = u.outputWidth / std::max(1.0, static_cast<double>(u.outputHeight));
    double ox = 0.0;
    double oy = 0.0;
    double ew = u.outputWidth;
    double eh = u.outputHeight;
    // Fits the source inside the output without distortion and centres it. A 1920x1080 source in a
    // 1000x1000 output gets eh = 562.5 and oy = 218.75, so row 218 (centre 218.5) is black and row
    // 219 shows the picture.
    if (sourceAspect > targetAspect) {
        eh = u.outputWidth / sourceAspect;
        oy = (u.outputHeight - eh) / 2.0;
    } else if (sourceAspect < targetAspect) {
        ew = u.outputHeight * sourceAspect;
        ox = (u.outputWidth - ew) / 2.0;
    }
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    if (cx < ox || cy < oy || cx >= ox + ew || cy >= oy + eh) {
        return {0.0, 0.0, 0.0};
    }
    return SamplePicture(picture, (cx - ox) / ew * sx, (cy - oy) / eh * sy);
}

Vec3 GoProMaxPixel(const Uniforms& u, const Nv12Picture& top, const Nv12Picture& bottom, int px, int py) {
    const Vec3 viewed = Rotate(u, ViewRay(u, px, py));
    // A quarter turn about the forward axis, matching how the faces are stored. Afterwards ray.x
    // is the viewer's up and s is the viewer's right.
    const Vec3 ray{viewed.y, -viewed.x, viewed.z};
    const double s = -ray.y;
    const double ax = std::abs(ray.x);
    const double ay = std::abs(s);
    const double az = std::abs(ray.z);
    bool useBottom = false;
    double column = 0.0;
    double fu = 0.0;
    double fv = 0.0;
    // The largest component selects the cube face, so the divisor is never zero and fu and fv stay
    // within -1..1. The top picture holds down, front and up in columns 0 to 2; the bottom one
    // holds right, back and left. Exact ties go to the earlier branch.
    if (ax >= ay && ax >= az) {
        fu = -ray.z / ray.x;
        fv = ray.x > 0 ? s / ray.x : -s / ray.x;
        column = ray.x > 0 ? 2.0 : 0.0;
    } else if (ay >= ax && ay >= az) {
        useBottom = true;
        double a = s > 0 ? ray.x / s : -ray.x / s;
        double b = -ray.z / s;
        column = s > 0 ? 0.0 : 2.0;
        fu = b;
        fv = -a;
    } else if (ray.z > 0) {
        fu = ray.x / ray.z;
        fv = s / ray.z;
        column = 1.0;
    } else {
        useBottom = true;
        const double a = ray.x / ray.z;
        const double b = -s / ray.z;
        fu = -b;
        fv = a;
        column = 1.0;
    }
    // Faces are spaced by equal angle, not equal distance: -1..1 becomes 0..1, and 0.5 lands at
    // 0.795 rather than 0.75.
    fu = (2.0 / std::numbers::pi) * std::atan(fu) + 0.5;
    fv = (2.0 / std::numbers::pi) * std::atan(fv) + 0.5;
    const double c = u.sourceVisibleHeight;
    // Faces are squares of side c. The inset of one texel keeps X strictly inside its column, so
    // the floor of X / c below recovers the column.
    const double X = column * c + 1.0 + fu * (c - 2.0);
    const double Y = 1.0 + fv * (c - 2.0);
    const double o = 64.0;
    // Texels missing on each side compared with three full faces plus two overlaps of width o. A
    // visible area of 4096x1344 gives g = (4032 + 128 - 4096) / 2 = 32.
    const double g = (3.0 * c + 2.0 * o - u.sourceVisibleWidth) / 2.0;
    double sampleX = 0.0;
    double blend = 0.0;
    // Outer columns are squeezed from c to c - g texels and carry a duplicated strip in their
    // middle. With the sizes above, local runs to 1312; from 624 to 688 the sample is mixed with
    // the one 64 texels further on, and from 688 the offset itself jumps by 64. The blend has
    // reached 1 there, so no step shows.
    if (X < c || X > 2.0 * c) {
        const double cs = c - g;
        const double local = (X - c * std::floor(X / c)) * cs / c;
        double offset = X >= 2.0 * c ? 2.0 * c + o - g : 0.0;
        if (local >= (cs + o) / 2.0) {
            offset += o;
        }
        sampleX = local + offset;
        if ((cs - o) / 2.0 < local && local < (cs + o) / 2.0) {
            blend = (local - (cs - o) / 2.0) / o;
        }
    } else {
        // The left column occupies c - g + o stored texels, so the middle one, which is not
        // squeezed, shifts by o - g.
        sampleX = X + o - g;
    }
    const Nv12Picture& frame = useBottom ? bottom : top;
    // Texel positions are divided by the full stored size, padding included. The top picture's
    // size serves both, so the two pictures must have equal dimensions.
    auto at = [&](double x) { return SamplePicture(frame, (x + 0.5) / top.width, (Y + 0.5) / top.height); };
    Vec3 colour = at(sampleX);
    if (blend > 0.0) {
        colour = Mix(colour, at(sampleX + o), blend);
    }
    return colour;
}

// Returns false, leaving uu and vv untouched, when the ray is beyond the lens's angle or lands
// outside its picture.
bool LensLookup(const Uniforms& u, Vec3 r, bool back, const Nv12Picture& lens, double& uu, double& vv) {
    // A half turn about the vertical axis makes the back lens face +z, so the rest serves both
    // lenses. The extra rotation then acts about that lens's own axis.
    if (back) {
        r.x = -r.x;
        r.z = -r.z;
        const double b = u.backRotation;
        r = {r.x * std::cos(b) - r.y * std::sin(b), r.x * std::sin(b) + r.y * std::cos(b), r.z};
    }
    const double theta = std::acos(std::min(std::max(r.z, -1.0), 1.0));
    if (theta > u.maxTheta) {
        return false;
    }
    const double tw = lens.width;
    const double th = lens.height;
    const double radius = std::min(tw, th) * u.radiusScale;
    const double planar = std::sqrt(r.x * r.x + r.y * r.y);
    // Distance from the image centre grows linearly with the angle: half of maxTheta lands at half
    // the radius. The 0.01 floor prevents division by zero.
    const double rho = theta / std::max(static_cast<double>(u.maxTheta), 0.01) * radius;
    // On the axis the direction in the image plane is undefined, so the centre is used. The y term
    // is subtracted because rows run downwards.
    const double px = tw / 2.0 + (planar > 0.000001 ? r.x / planar * rho : 0.0);
    const double py = th / 2.0 - (planar > 0.000001 ? r.y / planar * rho : 0.0);
    if (px < 0.0 || px >= tw || py < 0.0 || py >= th) {
        return false;
    }
    uu = px / tw;
    vv = py / th;
    return true;
}

Vec3 DualPixel(const Uniforms& u, const Nv12Picture& front, const Nv12Picture& back, int x, int y) {
    const Vec3 ray = Rotate(u, ViewRay(u, x, y));
    double fu = 0.0;
    double fv = 0.0;
    double bu = 0.0;
    double bv = 0.0;
    const bool frontSees = LensLookup(u, ray, false, front, fu, fv);
    // The test of hasBack comes first, so the back picture is not read when there is no back lens.
    const bool backSees = u.hasBack > 0.5f && LensLookup(u, ray, true, back, bu, bv);
    if (frontSees && backSees) {
        const double w = u.seamBlendWidth;
        // Where both lenses see the ray, the front share rises smoothly as ray.z goes from -w to
        // w. At z = w / 2, t is 0.75 and the front weighs 0.844; at z = 0 each counts half.
        const double t = Clamp01((ray.z + w) / (2.0 * w));
        return Mix(SamplePicture(back, bu, bv), SamplePicture(front, fu, fv), t * t * (3.0 - 2.0 * t));
    }
    if (frontSees) {
        return SamplePicture(front, fu, fv);
    }
    if (backSees) {
        return SamplePicture(back, bu, bv);
    }
    return {0.0, 0.0, 0.0};
}

uint8_t ToByte(double value) {
    return static_cast<uint8_t>(std::lround(Clamp01(value) * 255.0));
}

}  // namespace

// Equirect and flat read the first picture alone; the other two also need the second, as the
// bottom faces or the back lens.
std::vector<uint8_t> ReferenceProjectionImage(ReferenceProjection projection, const Uniforms& uniforms,
                                              const Nv12Picture& first, const Nv12Picture& second) {
    const int width = static_cast<int>(uniforms.outputWidth);
    const int height = static_cast<int>(uniforms.outputHeight);
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Vec3 colour{0.0, 0.0, 0.0};
            switch (projection) {
                case ReferenceProjection::equirect:
                    colour = EquirectPixel(uniforms, first, x, y);
                    break;
                case ReferenceProjection::flat:
                    colour = FlatPixel(uniforms, first, x, y);
                    break;
                case ReferenceProjection::goProMax:
                    colour = GoProMaxPixel(uniforms, first, second, x, y);
                    break;
                case ReferenceProjection::dualFisheye:
                    colour = DualPixel(uniforms, first, second, x, y);
                    break;
            }
            rgba.push_back(ToByte(colour.x));
            rgba.push_back(ToByte(colour.y));
            rgba.push_back(ToByte(colour.z));
            rgba.push_back(255);
        }
    }
    return rgba;
}

// Judges whole pixels by their worst colour channel and ignores alpha: differences of 2, 0 and 5
// fail a tolerance of 4. Buffers are expected to hold four bytes a pixel.
PictureDistance ComparePictures(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                int tolerance) {
    PictureDistance distance;
    // Empty or unequal buffers cannot be compared, so they report the largest possible delta and
    // leave matchingShare at its initial value.
    if (actual.size() != expected.size() || actual.empty()) {
        distance.largestDelta = 255;
        return distance;
    }
    size_t matching = 0;
    for (size_t i = 0; i + 3 < actual.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(static_cast<int>(actual[i + c]) - static_cast<int>(expected[i + c])));
        }
        distance.largestDelta = std::max(distance.largestDelta, worst);
        if (worst <= tolerance) {
            ++matching;
        }
    }
    distance.matchingShare = static_cast<double>(matching) / static_cast<double>(actual.size() / 4);
    return distance;
}

// Does nothing unless the environment variable is set and the buffer size fits the dimensions,
// which also protects the image below from reading past the end.
void KeepPictureForViewing(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, const char* name) {
    const char* folder = std::getenv("ORVELLE_VIEW_DIR");
    if (folder == nullptr || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return;
    }
    QDir().mkpath(QString::fromLocal8Bit(folder));
    // QImage uses the caller's buffer without copying it, which works because the image is saved
    // and destroyed before this function returns. The explicit stride matches the tightly packed
    // rows.
    const QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png"));
}

}  // namespace orvelle::runner::testing
