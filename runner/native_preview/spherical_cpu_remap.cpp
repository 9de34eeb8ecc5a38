#include "native_preview/spherical_cpu_remap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/process_cores.h"
#include "media/video_source_reader.h"

namespace orvelle::runner {

namespace {

using Vec3 = std::array<double, 3>;

// What the view's rays need of the uniforms, the angles' sines and cosines worked out once.
struct ViewGeometry {
    explicit ViewGeometry(const Uniforms& u)
        : uniforms(u),
          tanHalfH(std::tan(u.hFov / 2.0)),
          tanHalfV(std::tan(u.vFov / 2.0)),
          cosRoll(std::cos(u.roll)),
          sinRoll(std::sin(u.roll)),
          cosPitch(std::cos(u.pitch)),
          sinPitch(std::sin(u.pitch)),
          cosYaw(std::cos(u.yaw)),
          sinYaw(std::sin(u.yaw)),
          cosBack(std::cos(u.backRotation)),
          sinBack(std::sin(u.backRotation)) {}

    const Uniforms& uniforms;
    double tanHalfH;
    double tanHalfV;
    double cosRoll;
    double sinRoll;
    double cosPitch;
    double sinPitch;
    double cosYaw;
    double sinYaw;
    double cosBack;
    double sinBack;
};

Vec3 Normalized(const Vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// As turnedRayAt in projection_common.comp (which sums the view's turned axes instead): the ray
// through `x`, `y` of the output, in pixels from its top left corner, turned by roll about z,
// pitch about x and yaw about y.
Vec3 RotatedRayAt(const ViewGeometry& g, double x, double y) {
    const Uniforms& u = g.uniforms;
    const double nx = (2.0 * x / u.outputWidth - 1.0) * g.tanHalfH;
    const double ny = (1.0 - 2.0 * y / u.outputHeight) * g.tanHalfV;
    const Vec3 straight = Normalized({nx, ny, 1.0});
    const Vec3 globe = Normalized({2.0 * nx, 2.0 * ny, 1.0 - (nx * nx + ny * ny)});
    const double blend = u.globeProjectionBlend;
    const Vec3 ray =
        Normalized({straight[0] + (globe[0] - straight[0]) * blend, straight[1] + (globe[1] - straight[1]) * blend,
                    straight[2] + (globe[2] - straight[2]) * blend});
    const Vec3 rolled{ray[0] * g.cosRoll - ray[1] * g.sinRoll, ray[0] * g.sinRoll + ray[1] * g.cosRoll, ray[2]};
    const Vec3 pitched{rolled[0], rolled[1] * g.cosPitch + rolled[2] * g.sinPitch,
                       -rolled[1] * g.sinPitch + rolled[2] * g.cosPitch};
    return {pitched[0] * g.cosYaw + pitched[2] * g.sinYaw, pitched[1], -pitched[0] * g.sinYaw + pitched[2] * g.cosYaw};
}

// As lensLookup in dual_fisheye_rays.comp: where a lens of luma `width` x `height` sees `ray`, as
// texture coordinates; false when it does not.
bool LensLookup(const ViewGeometry& g, Vec3 r, bool back, double width, double height, double& uvX, double& uvY) {
    const Uniforms& u = g.uniforms;
    if (back) {
        r[0] = -r[0];
        r[2] = -r[2];
        r = {r[0] * g.cosBack - r[1] * g.sinBack, r[0] * g.sinBack + r[1] * g.cosBack, r[2]};
    }
    const double theta = std::acos(std::clamp(r[2], -1.0, 1.0));
    if (theta > u.maxTheta) {
        return false;
    }
    const double radius = std::min(width, height) * u.radiusScale;
    const double planar = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    const double rho = theta / std::max(static_cast<double>(u.maxTheta), 0.01) * radius;
    const double px = width / 2.0 + (planar > 0.000001 ? r[0] / planar * rho : 0.0);
    const double py = height / 2.0 - (planar > 0.000001 ? r[1] / planar * rho : 0.0);
    if (px < 0.0 || px >= width || py < 0.0 || py >= height) {
        return false;
    }
    uvX = px / width;
    uvY = py / height;
    return true;
}

// As equirect_view.comp: where a stitched frame of luma `width` x `height` sees `ray`, as texture
// coordinates of its visible part (the uniforms' visible size; the whole frame when unset).
template <typename Real>
void EquirectLookup(const Uniforms& u, const std::array<Real, 3>& r, Real width, Real height, Real& uvX, Real& uvY) {
    constexpr Real kPi = Real(3.14159265358979323846);
    const Real longitude = std::atan2(r[0], r[2]);
    const Real latitude = std::asin(std::clamp(r[1], Real(-1), Real(1)));
    const Real visibleWidth = u.sourceVisibleWidth > 0.0f ? static_cast<Real>(u.sourceVisibleWidth) : width;
    const Real visibleHeight = u.sourceVisibleHeight > 0.0f ? static_cast<Real>(u.sourceVisibleHeight) : height;
    const Real scaleX = std::min(Real(1), visibleWidth / std::max(Real(1), width));
    const Real scaleY = std::min(Real(1), visibleHeight / std::max(Real(1), height));
    const Real turn = Real(0.5) + longitude / (Real(2) * kPi);
    uvX = (turn - std::floor(turn)) * scaleX;
    uvY = (Real(0.5) - latitude / kPi) * scaleY;
}

// Four floats at once: GCC's and Clang's vectors, which compile to SSE on x86-64 and NEON on ARM.
using Float4 = float __attribute__((vector_size(16)));
using Mask4 = int32_t __attribute__((vector_size(16)));

inline Float4 Broadcast(float value) {
    return Float4{value, value, value, value};
}

inline Float4 SqrtOf(Float4 v) {
#if defined(__SSE2__)
    return _mm_sqrt_ps(v);
#else
    return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

inline Float4 Select(Mask4 mask, Float4 yes, Float4 no) {
    return mask ? yes : no;
}

// acos of values in -1..1, within 2e-8 of it before the floats' rounding (Abramowitz and Stegun
// 4.4.46): the library's acos a lane at a time is most of a view's build.
inline Float4 AcosOf(Float4 x) {
    const Float4 a = Select(x < 0.0f, -x, x);
    Float4 p = Broadcast(-0.0012624911f);
    for (const float c :
         {0.0066700901f, -0.0170881256f, 0.0308918810f, -0.0501743046f, 0.0889789874f, -0.2145988016f, 1.5707963050f}) {
        p = p * a + c;
    }
    const Float4 r = SqrtOf(Broadcast(1.0f) - a) * p;
    return Select(x < 0.0f, static_cast<float>(3.14159265358979323846) - r, r);
}

// A preview's rays in floats, as turnedRayAt in projection_common.comp works them out from the
// view's basis (a sum of the turned axes, no trigonometry a pixel), four pixels of a row at once.
class FloatRays {
public:
    explicit FloatRays(const Uniforms& u) : basis_(ViewBasisOf(u)), globe_(u.globeProjectionBlend) {}

    // The turned rays through `x` of row position `y` of the output, in pixels from its top left
    // corner.
    std::array<Float4, 3> At(Float4 x, float y) const {
        const Float4 nx = x * basis_.xStep + basis_.xAtZero;
        const Float4 ny = Broadcast(y * basis_.yStep + basis_.yAtZero);
        const std::array<Float4, 3> perspective = Sum(nx, ny, Broadcast(1.0f));
        if (globe_ <= 0.0f) {
            return perspective;
        }
        const std::array<Float4, 3> globe = Sum(2.0f * nx, 2.0f * ny, 1.0f - (nx * nx + ny * ny));
        return Normalized({perspective[0] + (globe[0] - perspective[0]) * globe_,
                           perspective[1] + (globe[1] - perspective[1]) * globe_,
                           perspective[2] + (globe[2] - perspective[2]) * globe_});
    }
    float cosBack() const { return basis_.cosBackRotation; }
    float sinBack() const { return basis_.sinBackRotation; }

private:
    static std::array<Float4, 3> Normalized(const std::array<Float4, 3>& v) {
        const Float4 scale = 1.0f / SqrtOf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return {v[0] * scale, v[1] * scale, v[2] * scale};
    }
    // The normalised sum of the turned axes weighed by `x`, `y` and `z`.
    std::array<Float4, 3> Sum(Float4 x, Float4 y, Float4 z) const {
        const ViewBasis& b = basis_;
        return Normalized({x * b.axisX[0] + y * b.axisY[0] + z * b.axisZ[0],
                           x * b.axisX[1] + y * b.axisY[1] + z * b.axisZ[1],
                           x * b.axisX[2] + y * b.axisY[2] + z * b.axisZ[2]});
    }

    const ViewBasis basis_;
    const float globe_;
};

// One lens of a preview's view, as lensLookup in dual_fisheye_rays.comp, four rays at once.
class FloatLens {
public:
    FloatLens(const Uniforms& u, const FloatRays& rays, int32_t width, int32_t height, bool back)
        : width_(static_cast<float>(width)),
          height_(static_cast<float>(height)),
          maxTheta_(u.maxTheta),
          rhoPerTheta_(std::min(width_, height_) * u.radiusScale / std::max(u.maxTheta, 0.01f)),
          cosBack_(rays.cosBack()),
          sinBack_(rays.sinBack()),
          back_(back) {}

    // Where the lens sees each ray, as texture coordinates, and whether it does (-1 lanes).
    Mask4 Sees(const std::array<Float4, 3>& ray, Float4& uvX, Float4& uvY) const {
        Float4 x = ray[0];
        Float4 y = ray[1];
        Float4 z = ray[2];
        if (back_) {
            x = -x;
            z = -z;
            const Float4 turned = x * cosBack_ - y * sinBack_;
            y = x * sinBack_ + y * cosBack_;
            x = turned;
        }
        const Float4 theta = AcosOf(Select(z < -1.0f, Broadcast(-1.0f), Select(z > 1.0f, Broadcast(1.0f), z)));
        const Float4 planar = SqrtOf(x * x + y * y);
        const Float4 scale = Select(planar > 0.000001f, theta * rhoPerTheta_ / planar, Broadcast(0.0f));
        const Float4 px = width_ * 0.5f + x * scale;
        const Float4 py = height_ * 0.5f - y * scale;
        uvX = px / width_;
        uvY = py / height_;
        return theta <= maxTheta_ && px >= 0.0f && px < width_ && py >= 0.0f && py < height_;
    }

private:
    const float width_;
    const float height_;
    const float maxTheta_;
    const float rhoPerTheta_;
    const float cosBack_;
    const float sinBack_;
    const bool back_;
};

// Runs `rows`(first, end) over `count` rows on `threads` threads, this one among them, in chunks
// of whole `granule`s that each thread takes in turn as it finishes its last: a thread the machine
// preempts or starts late delays the whole by a chunk, not by a third of the picture. Once `stop`
// (when given) is set, no thread takes another chunk.
template <typename Rows>
void InChunks(int32_t count, int threads, int32_t granule, Rows rows, const std::atomic<bool>* stop = nullptr) {
    const int32_t units = (count + granule - 1) / granule;
    const int32_t workers = std::clamp(threads, 1, std::max(1, units / 8));
    // About eight chunks a thread: enough to even out, few enough to keep the counter quiet.
    const int32_t chunkUnits = std::max(1, units / (workers * 8));
    std::atomic<int32_t> nextUnit{0};
    const auto work = [&] {
        for (;;) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                return;
            }
            const int32_t first = nextUnit.fetch_add(chunkUnits, std::memory_order_relaxed);
            if (first >= units) {
                return;
            }
            rows(first * granule, std::min(count, (first + chunkUnits) * granule));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(workers - 1));
    // A thread the system refuses leaves its chunks to the others.
    for (int32_t worker = 1; worker < workers; ++worker) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

// GL's linear filter with clamp to edge at texture coordinates (`uvX`, `uvY`) of a plane of
// `width` x `height` samples.
// floor and round without the library calls they compile to on a processor baseline without
// SSE4.1 (a table's build makes millions of them); `value` lies well inside int32's range.
inline double FloorOf(double value) {
    const double truncated = static_cast<double>(static_cast<int32_t>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}
// For a value of at least zero: halves away from zero, as std::round.
inline double RoundOfPositive(double value) {
    return FloorOf(value + 0.5);
}

SphericalCpuRemap::Tap TapAt(double uvX, double uvY, int32_t width, int32_t height) {
    const double x = uvX * width - 0.5;
    const double y = uvY * height - 0.5;
    const double left = FloorOf(x);
    const double top = FloorOf(y);
    const auto column = static_cast<int32_t>(left);
    const auto row = static_cast<int32_t>(top);
    const int32_t x0 = std::clamp(column, 0, width - 1);
    const int32_t x1 = std::clamp(column + 1, 0, width - 1);
    const int32_t y0 = std::clamp(row, 0, height - 1);
    const int32_t y1 = std::clamp(row + 1, 0, height - 1);
    SphericalCpuRemap::Tap tap;
    tap.column = static_cast<int16_t>(x0);
    tap.row = static_cast<int16_t>(y0);
    tap.right = static_cast<uint8_t>(x1 - x0);
    tap.down = static_cast<uint8_t>(y1 - y0);
    tap.fx = static_cast<uint8_t>(std::min(255.0, RoundOfPositive((x - left) * 256.0)));
    tap.fy = static_cast<uint8_t>(std::min(255.0, RoundOfPositive((y - top) * 256.0)));
    return tap;
}

// The table of one plane size: its entries sample planes `planeDivisor` times fewer samples a side
// than the lenses.
struct TableOutput {
    int32_t planeDivisor = 1;
    std::vector<SphericalCpuRemap::Entry>* entries = nullptr;
};

// Builds the tables of `outputs` for a grid of `columns` x `rows` whose entry (c, r) looks through
// output point `position`(c, r), on `threads` threads. Tables that look through the same points
// (a preview's luma and chroma) share each ray and its lens lookups.
template <typename Position>
void BuildTables(CpuRemapProjection projection, const DualLensMapKey& key, int32_t columns, int32_t rows,
                 Position position, int threads, std::initializer_list<TableOutput> outputs) {
    const Uniforms& u = key.uniforms;
    const ViewGeometry geometry(u);
    const bool hasBack = u.hasBack > 0.5f;
    const auto planeSide = [](int32_t side, int32_t divisor) { return (side + divisor - 1) / divisor; };
    for (const TableOutput& output : outputs) {
        output.entries->assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), {});
    }
    InChunks(rows, threads, 1, [&](int32_t firstRow, int32_t endRow) {
        for (int32_t row = firstRow; row < endRow; ++row) {
            for (int32_t column = 0; column < columns; ++column) {
                double x = 0.0;
                double y = 0.0;
                position(column, row, x, y);
                const Vec3 ray = RotatedRayAt(geometry, x, y);
                const size_t index =
                    static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
                if (projection == CpuRemapProjection::equirect) {
                    double uvX = 0.0;
                    double uvY = 0.0;
                    EquirectLookup<double>(u, ray, key.frontWidth, key.frontHeight, uvX, uvY);
                    for (const TableOutput& output : outputs) {
                        SphericalCpuRemap::Entry& entry = (*output.entries)[index];
                        entry.front = TapAt(uvX, uvY, planeSide(key.frontWidth, output.planeDivisor),
                                            planeSide(key.frontHeight, output.planeDivisor));
                        entry.frontWeight = 256;
                    }
                    continue;
                }
                double frontX = 0.0;
                double frontY = 0.0;
                double backX = 0.0;
                double backY = 0.0;
                const bool frontSees =
                    LensLookup(geometry, ray, false, key.frontWidth, key.frontHeight, frontX, frontY);
                const bool backSees =
                    hasBack && LensLookup(geometry, ray, true, key.backWidth, key.backHeight, backX, backY);
                // smoothstep(-width, width, z), as the GL table has it.
                const double edge = u.seamBlendWidth;
                const double t = std::clamp((ray[2] + edge) / (2.0 * edge), 0.0, 1.0);
                const double blend = t * t * (3.0 - 2.0 * t);
                const double frontWeight = frontSees ? (backSees ? blend : 1.0) : 0.0;
                for (const TableOutput& output : outputs) {
                    SphericalCpuRemap::Entry& entry = (*output.entries)[index];
                    if (frontSees) {
                        entry.front = TapAt(frontX, frontY, planeSide(key.frontWidth, output.planeDivisor),
                                            planeSide(key.frontHeight, output.planeDivisor));
                    }
                    if (backSees) {
                        entry.back = TapAt(backX, backY, planeSide(key.backWidth, output.planeDivisor),
                                           planeSide(key.backHeight, output.planeDivisor));
                    }
                    entry.frontWeight = static_cast<uint16_t>(RoundOfPositive(frontWeight * 256.0));
                }
            }
        }
    });
}

// The bilinear read of `tap` from `plane` (rows of `stride` bytes, `kChannels` bytes a sample),
// each channel in 256ths of a level.
template <int kChannels>
inline void Bilinear(const uint8_t* plane, int32_t stride, const SphericalCpuRemap::Tap& tap,
                     uint32_t (&values)[kChannels]) {
    const uint8_t* topLeft = plane + static_cast<ptrdiff_t>(tap.row) * stride + tap.column * kChannels;
    const uint8_t* below = topLeft + static_cast<ptrdiff_t>(tap.down) * stride;
    const int32_t right = tap.right * kChannels;
    const uint32_t fx = tap.fx;
    const uint32_t fy = tap.fy;
    for (int channel = 0; channel < kChannels; ++channel) {
        const uint32_t top = topLeft[channel] * (256 - fx) + topLeft[right + channel] * fx;
        const uint32_t bottom = below[channel] * (256 - fx) + below[right + channel] * fx;
        values[channel] = (top * (256 - fy) + bottom * fy + 128) >> 8;
    }
}

// The bilinear read of `tap`, weighted by `weight` and added to `sums`.
template <int kChannels>
inline void AddSample(const uint8_t* plane, int32_t stride, const SphericalCpuRemap::Tap& tap, uint32_t weight,
                      uint32_t (&sums)[kChannels]) {
    uint32_t values[kChannels];
    Bilinear<kChannels>(plane, stride, tap, values);
    for (int channel = 0; channel < kChannels; ++channel) {
        sums[channel] += values[channel] * weight;
    }
}

// The blended stored value of `entry` in 65536ths of a level into `sums`, with `black` where no
// lens sees.
template <int kChannels>
inline void BlendSums(const SphericalCpuRemap::Entry& entry, uint32_t black, const uint8_t* front, int32_t frontStride,
                      const uint8_t* back, int32_t backStride, uint32_t (&sums)[kChannels]) {
    const uint32_t frontWeight = entry.front.column >= 0 ? entry.frontWeight : 0;
    const uint32_t backWeight = entry.back.column >= 0 ? 256 - frontWeight : 0;
    for (uint32_t& sum : sums) {
        sum = black * 256 * (256 - frontWeight - backWeight);
    }
    if (frontWeight > 0) {
        AddSample<kChannels>(front, frontStride, entry.front, frontWeight, sums);
    }
    if (backWeight > 0) {
        AddSample<kChannels>(back, backStride, entry.back, backWeight, sums);
    }
}

// The blended stored value of `entry` into `out`'s `kChannels` bytes.
template <int kChannels>
inline void Blend(const SphericalCpuRemap::Entry& entry, uint32_t black, const uint8_t* front, int32_t frontStride,
                  const uint8_t* back, int32_t backStride, uint8_t* out) {
    uint32_t sums[kChannels];
    BlendSums<kChannels>(entry, black, front, frontStride, back, backStride, sums);
    for (int channel = 0; channel < kChannels; ++channel) {
        out[channel] = static_cast<uint8_t>(std::min<uint32_t>(255, (sums[channel] + 32768) >> 16));
    }
}

// The blended value of `entry` in 256ths of a level: where one lens alone is weighed (all of a
// stitched view, most of a dual-lens one) its bilinear read as it is, which is what the blend
// gives there, without the blend's arithmetic.
template <int kChannels>
inline void Values256(const SphericalCpuRemap::Entry& entry, uint32_t black, const uint8_t* front, int32_t frontStride,
                      const uint8_t* back, int32_t backStride, uint32_t (&values)[kChannels]) {
    if (entry.front.column >= 0 && entry.frontWeight == 256) {
        Bilinear<kChannels>(front, frontStride, entry.front, values);
        return;
    }
    if (entry.back.column >= 0 && (entry.front.column < 0 || entry.frontWeight == 0)) {
        Bilinear<kChannels>(back, backStride, entry.back, values);
        return;
    }
    BlendSums<kChannels>(entry, black, front, frontStride, back, backStride, values);
    for (uint32_t& value : values) {
        value >>= 8;
    }
}

// One axis of four compact reads at `position` (in samples from the plane's edge: the texture
// coordinate times `side`, at least two samples), as GL's linear filter with clamp to edge reads
// them: the first sample and the second's weight (0..256), so that the second sample always lies
// inside the plane. Where a read is clamped to an edge both its samples are the edge sample, so its
// value is the edge sample whole: at the right or lower edge the read starts a sample before and
// weighs the edge sample whole, at the left or upper edge it weighs the first alone.
inline void CompactAxisAt(Float4 position, int32_t side, Mask4& start, Mask4& second) {
    const auto broadcast = [](int32_t value) { return Mask4{value, value, value, value}; };
    // Kept inside the plane and a sample either side, so every lane converts (those of rays the
    // lens does not see too, which are not used).
    Float4 x = position - 0.5f;
    x = Select(x < -1.0f, Broadcast(-1.0f),
               Select(x > static_cast<float>(side), Broadcast(static_cast<float>(side)), x));
    // floor, as x + 1 is at least 0.
    const Mask4 left = __builtin_convertvector(x + 1.0f, Mask4) - 1;
    Mask4 weight = __builtin_convertvector((x - __builtin_convertvector(left, Float4)) * 256.0f + 0.5f, Mask4);
    weight = weight > 255 ? broadcast(255) : weight;
    const Mask4 below = left < 0;
    const Mask4 beyond = left >= side - 1;
    start = below ? broadcast(0) : (beyond ? broadcast(side - 2) : left);
    second = below ? broadcast(0) : (beyond ? broadcast(256) : weight);
}

// The compact reads of four pixels that one lens alone would be weighed at, a lens of luma
// `width` x `height` (its chroma plane at least two samples a side) seeing their rays at texture
// coordinates `uvX`, `uvY`.
struct CompactLanes {
    // Left unset: a block fills only the lenses it needs.
    CompactLanes() {}
    CompactLanes(Float4 uvX, Float4 uvY, int32_t width, int32_t height) { Fill(uvX, uvY, width, height); }

    void Fill(Float4 uvX, Float4 uvY, int32_t width, int32_t height) {
        const int32_t chromaWidth = (width + 1) / 2;
        const int32_t chromaHeight = (height + 1) / 2;
        Mask4 column;
        Mask4 row;
        CompactAxisAt(uvX * static_cast<float>(width), width, column, lumaFx);
        CompactAxisAt(uvY * static_cast<float>(height), height, row, lumaFy);
        luma = row * width + column;
        CompactAxisAt(uvX * static_cast<float>(chromaWidth), chromaWidth, column, chromaFx);
        CompactAxisAt(uvY * static_cast<float>(chromaHeight), chromaHeight, row, chromaFy);
        chroma = (row * chromaWidth + column) * 2;
    }

    SphericalCpuRemap::LensPixel Lane(int lane) const {
        SphericalCpuRemap::LensPixel pixel;
        pixel.luma = static_cast<uint32_t>(luma[lane]);
        pixel.chroma = static_cast<uint32_t>(chroma[lane]);
        pixel.lumaFx = static_cast<uint16_t>(lumaFx[lane]);
        pixel.lumaFy = static_cast<uint16_t>(lumaFy[lane]);
        pixel.chromaFx = static_cast<uint16_t>(chromaFx[lane]);
        pixel.chromaFy = static_cast<uint16_t>(chromaFy[lane]);
        return pixel;
    }

    Mask4 luma;
    Mask4 chroma;  // bytes into the interleaved chroma plane
    Mask4 lumaFx;
    Mask4 lumaFy;
    Mask4 chromaFx;
    Mask4 chromaFy;
};

// The bilinear read of one channel at `at` (`right` bytes to the next sample, `stride` to the next
// row) with the second samples' weights `fx`, `fy` (0..256), in 256ths of a level: the arithmetic
// of `Bilinear`.
inline uint32_t CompactRead(const uint8_t* at, int32_t right, int32_t stride, uint32_t fx, uint32_t fy) {
    const uint32_t top = at[0] * (256 - fx) + at[right] * fx;
    const uint32_t bottom = at[stride] * (256 - fx) + at[stride + right] * fx;
    return (top * (256 - fy) + bottom * fy + 128) >> 8;
}

// nv12ToRgb of projection_common.comp in fixed point: values in 256ths of a level, the
// conversion's factors (255 / 219 for luma, 255 / 224 for chroma, times BT.709's) in 65536ths, so
// a channel comes out in 2^24ths of a level.
inline void StoreRgba(uint32_t luma, uint32_t chromaU, uint32_t chromaV, uint8_t* pixel) {
    constexpr int64_t kLuma = 76309;        // 255 / 219
    constexpr int64_t kRedFromV = 117489;   // 1.5748 x 255 / 224
    constexpr int64_t kGreenFromU = 13974;  // 0.1873 x 255 / 224
    constexpr int64_t kGreenFromV = 34923;  // 0.4681 x 255 / 224
    constexpr int64_t kBlueFromU = 138438;  // 1.8556 x 255 / 224
    constexpr int64_t kHalf = int64_t{1} << 23;
    const auto toByte = [](int64_t value) {
        return static_cast<uint8_t>(std::clamp<int64_t>((value + kHalf) >> 24, 0, 255));
    };
    const int64_t y = kLuma * (static_cast<int64_t>(luma) - 16 * 256);
    const int64_t u = static_cast<int64_t>(chromaU) - 128 * 256;
    const int64_t v = static_cast<int64_t>(chromaV) - 128 * 256;
    pixel[0] = toByte(y + kRedFromV * v);
    pixel[1] = toByte(y - kGreenFromU * u - kGreenFromV * v);
    pixel[2] = toByte(y + kBlueFromU * u);
    pixel[3] = 255;
}

}  // namespace

int CpuRemapThreads() {
    return std::clamp(ProcessCoreCount(), 1, 8);
}

void SphericalCpuRemap::Prepare(CpuRemapProjection projection, CpuRemapOutput output, const DualLensMapKey& key,
                                int threads, const std::atomic<bool>* abandoned) {
    if (Holds(projection, output, key)) {
        return;
    }
    valid_ = false;
    width_ = static_cast<int32_t>(key.uniforms.outputWidth);
    height_ = static_cast<int32_t>(key.uniforms.outputHeight);
    const auto pixelCentre = [](int32_t column, int32_t row, double& x, double& y) {
        x = column + 0.5;
        y = row + 0.5;
    };
    if (output == CpuRemapOutput::rgba) {
        // Each pixel reads the chroma plane through its own centre, as the GL passes sample it: the
        // same ray as its luma.
        BuildRgbaTables(projection, key, threads, abandoned);
        if (abandoned != nullptr && abandoned->load()) {
            return;
        }
    } else {
        BuildTables(projection, key, width_, height_, pixelCentre, threads, {{1, &luma_}});
        // A chroma sample looks through the centre of its 2 x 2 block of pixels.
        BuildTables(projection, key, (width_ + 1) / 2, (height_ + 1) / 2,
                    [](int32_t column, int32_t row, double& x, double& y) {
                        x = column * 2.0 + 1.0;
                        y = row * 2.0 + 1.0;
                    },
                    threads, {{2, &chroma_}});
    }
    projection_ = projection;
    output_ = output;
    key_ = key;
    valid_ = true;
}

void SphericalCpuRemap::RenderRows(const Nv12Picture& front, const Nv12Picture* back, Nv12Picture& out,
                                   int32_t firstRow, int32_t endRow) const {
    const Nv12Picture& second = back != nullptr ? *back : front;
    for (int32_t row = firstRow; row < endRow; ++row) {
        uint8_t* luma = out.luma.data() + static_cast<size_t>(row) * static_cast<size_t>(width_);
        const Entry* entries = luma_.data() + static_cast<size_t>(row) * static_cast<size_t>(width_);
        for (int32_t column = 0; column < width_; ++column) {
            Blend<1>(entries[column], 16, front.luma.data(), front.width, second.luma.data(), second.width,
                     luma + column);
        }
        // Each chroma row goes with the even luma row above it.
        if (row % 2 != 0) {
            continue;
        }
        const int32_t chromaColumns = (width_ + 1) / 2;
        const int32_t chromaRow = row / 2;
        uint8_t* chroma = out.chroma.data() + static_cast<size_t>(chromaRow) * static_cast<size_t>(chromaColumns) * 2;
        const Entry* chromaEntries =
            chroma_.data() + static_cast<size_t>(chromaRow) * static_cast<size_t>(chromaColumns);
        for (int32_t column = 0; column < chromaColumns; ++column) {
            Blend<2>(chromaEntries[column], 128, front.chroma.data(), front.chromaWidth() * 2, second.chroma.data(),
                     second.chromaWidth() * 2, chroma + column * 2);
        }
    }
}

void SphericalCpuRemap::Render(const Nv12Picture& front, const Nv12Picture* back, Nv12Picture& out, int threads) const {
    out.width = width_;
    out.height = height_;
    out.luma.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    out.chroma.resize(static_cast<size_t>(out.chromaWidth()) * 2 * static_cast<size_t>(out.chromaHeight()));
    // Chunks of whole row pairs, so each chroma row is drawn by one thread.
    InChunks(height_, threads, 2,
             [&](int32_t firstRow, int32_t endRow) { RenderRows(front, back, out, firstRow, endRow); });
}

void SphericalCpuRemap::BuildRgbaTables(CpuRemapProjection projection, const DualLensMapKey& key, int threads,
                                        const std::atomic<bool>* abandoned) {
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    sources_.resize(pixels);
    lensPixels_.resize(pixels);
    luma_ = {};
    chroma_ = {};
    const Uniforms& u = key.uniforms;
    const FloatRays rays(u);
    const bool dual = projection == CpuRemapProjection::dualLens;
    const bool hasBack = dual && u.hasBack > 0.5f;
    const FloatLens lenses[2] = {{u, rays, key.frontWidth, key.frontHeight, false},
                                 {u, rays, key.backWidth, key.backHeight, true}};
    const int32_t lumaWidths[2] = {key.frontWidth, key.backWidth};
    const int32_t lumaHeights[2] = {key.frontHeight, key.backHeight};
    const float edge = u.seamBlendWidth;
    // The blended pixels' full entries, a list a row, joined in row order below.
    std::vector<std::vector<Entry>> rowBlendLuma(static_cast<size_t>(height_));
    std::vector<std::vector<Entry>> rowBlendChroma(static_cast<size_t>(height_));
    InChunks(
        height_, threads, 1,
        [&](int32_t firstRow, int32_t endRow) {
            for (int32_t row = firstRow; row < endRow; ++row) {
                const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width_);
                std::vector<Entry>& blendLuma = rowBlendLuma[static_cast<size_t>(row)];
                std::vector<Entry>& blendChroma = rowBlendChroma[static_cast<size_t>(row)];
                // The seam, black, or a lens whose chroma plane has no second sample a side: the full
                // entries, each lens's tap where it sees (`uv` xy front, zw back) and the front's weight.
                const auto blend = [&](size_t index, bool frontSees, bool backSees, const float(&uv)[4],
                                       uint16_t frontWeight) {
                    Entry luma;
                    Entry chroma;
                    for (int lens = 0; lens < 2; ++lens) {
                        if (!(lens == 0 ? frontSees : backSees)) {
                            continue;
                        }
                        const int32_t width = lumaWidths[lens];
                        const int32_t height = lumaHeights[lens];
                        const double uvX = uv[lens * 2];
                        const double uvY = uv[lens * 2 + 1];
                        (lens == 0 ? luma.front : luma.back) = TapAt(uvX, uvY, width, height);
                        (lens == 0 ? chroma.front : chroma.back) = TapAt(uvX, uvY, (width + 1) / 2, (height + 1) / 2);
                    }
                    luma.frontWeight = chroma.frontWeight = frontWeight;
                    blendLuma.push_back(luma);
                    blendChroma.push_back(chroma);
                    sources_[index] = PixelSource::blend;
                };
                // A pixel `lens` alone is weighed at, seeing the ray at `at` (front xy, back zw), its
                // compact reads in lane `lane` of `compact`; a lens whose chroma plane has no second
                // sample a side blends.
                const auto single = [&](size_t index, int lens, const CompactLanes* compact, int lane,
                                        const float(&at)[4]) {
                    if (compact != nullptr) {
                        lensPixels_[index] = compact->Lane(lane);
                        sources_[index] = lens == 0 ? PixelSource::front : PixelSource::back;
                        return;
                    }
                    blend(index, lens == 0, lens == 1, at, lens == 0 ? 256 : 0);
                };
                const bool compactable[2] = {(key.frontWidth + 1) / 2 >= 2 && (key.frontHeight + 1) / 2 >= 2,
                                             (key.backWidth + 1) / 2 >= 2 && (key.backHeight + 1) / 2 >= 2};
                const float y = static_cast<float>(row) + 0.5f;
                for (int32_t block = 0; block < width_; block += 4) {
                    const float x = static_cast<float>(block) + 0.5f;
                    const std::array<Float4, 3> ray = rays.At(Float4{x, x + 1.0f, x + 2.0f, x + 3.0f}, y);
                    const int32_t lanes = std::min(4, width_ - block);
                    if (!dual) {
                        Float4 uvX = {};
                        Float4 uvY = {};
                        for (int lane = 0; lane < lanes; ++lane) {
                            float laneX = 0.0f;
                            float laneY = 0.0f;
                            EquirectLookup<float>(u, {ray[0][lane], ray[1][lane], ray[2][lane]},
                                                  static_cast<float>(key.frontWidth),
                                                  static_cast<float>(key.frontHeight), laneX, laneY);
                            uvX[lane] = laneX;
                            uvY[lane] = laneY;
                        }
                        const CompactLanes compact(uvX, uvY, key.frontWidth, key.frontHeight);
                        for (int lane = 0; lane < lanes; ++lane) {
                            const float at[4] = {uvX[lane], uvY[lane], -1.0f, -1.0f};
                            single(rowStart + static_cast<size_t>(block + lane), 0, compactable[0] ? &compact : nullptr,
                                   lane, at);
                        }
                        continue;
                    }
                    // Away from the seam's blend one lens has the whole weight where it sees: a block
                    // of pixels on one side looks up the other lens only where the first does not see.
                    const Float4 z = ray[2];
                    Float4 uv[4] = {};
                    Mask4 sees[2] = {};
                    bool looked[2] = {false, false};
                    const auto look = [&](int lens) {
                        if (!looked[lens]) {
                            sees[lens] = lenses[lens].Sees(ray, uv[lens * 2], uv[lens * 2 + 1]);
                            looked[lens] = true;
                        }
                    };
                    const auto any = [lanes](Mask4 mask) {
                        for (int lane = 0; lane < lanes; ++lane) {
                            if (mask[lane] != 0) {
                                return true;
                            }
                        }
                        return false;
                    };
                    if (!hasBack || any(z >= -edge)) {
                        look(0);
                    }
                    if (hasBack && any(z <= edge)) {
                        look(1);
                    }
                    if (!looked[0] && any(~sees[1])) {
                        look(0);
                    }
                    if (hasBack && !looked[1] && any(~sees[0])) {
                        look(1);
                    }
                    CompactLanes compacts[2];
                    bool compacted[2] = {false, false};
                    for (int lens = 0; lens < 2; ++lens) {
                        if (looked[lens] && compactable[lens] && any(sees[lens])) {
                            compacts[lens].Fill(uv[lens * 2], uv[lens * 2 + 1], lumaWidths[lens], lumaHeights[lens]);
                            compacted[lens] = true;
                        }
                    }
                    const auto alone = [&](size_t index, int lens, int lane, const float(&at)[4]) {
                        single(index, lens, compacted[lens] ? &compacts[lens] : nullptr, lane, at);
                    };
                    for (int lane = 0; lane < lanes; ++lane) {
                        const size_t index = rowStart + static_cast<size_t>(block + lane);
                        const bool frontSees = looked[0] && sees[0][lane] != 0;
                        const bool backSees = hasBack && looked[1] && sees[1][lane] != 0;
                        const float at[4] = {uv[0][lane], uv[1][lane], uv[2][lane], uv[3][lane]};
                        const float depth = z[lane];
                        if (!hasBack || depth >= edge || depth <= -edge) {
                            const int first = hasBack && depth < 0.0f ? 1 : 0;
                            if (first == 0 ? frontSees : backSees) {
                                alone(index, first, lane, at);
                            } else if (first == 0 ? backSees : frontSees) {
                                alone(index, 1 - first, lane, at);
                            } else {
                                blend(index, false, false, at, 0);
                            }
                            continue;
                        }
                        // smoothstep(-width, width, z), as the GL table has it.
                        const float t = (depth + edge) / (2.0f * edge);
                        const float smooth = t * t * (3.0f - 2.0f * t);
                        const auto frontWeight = static_cast<uint16_t>(
                            frontSees ? (backSees ? RoundOfPositive(static_cast<double>(smooth) * 256.0) : 256.0)
                                      : 0.0);
                        if (frontSees && frontWeight == 256) {
                            alone(index, 0, lane, at);
                        } else if (backSees && (!frontSees || frontWeight == 0)) {
                            alone(index, 1, lane, at);
                        } else {
                            blend(index, frontSees, backSees, at, frontWeight);
                        }
                    }
                }
            }
        },
        abandoned);
    blendRowStart_.assign(static_cast<size_t>(height_) + 1, 0);
    blendLuma_.clear();
    blendChroma_.clear();
    for (int32_t row = 0; row < height_; ++row) {
        blendRowStart_[static_cast<size_t>(row)] = static_cast<uint32_t>(blendLuma_.size());
        const auto at = static_cast<size_t>(row);
        blendLuma_.insert(blendLuma_.end(), rowBlendLuma[at].begin(), rowBlendLuma[at].end());
        blendChroma_.insert(blendChroma_.end(), rowBlendChroma[at].begin(), rowBlendChroma[at].end());
    }
    blendRowStart_[static_cast<size_t>(height_)] = static_cast<uint32_t>(blendLuma_.size());
}

void SphericalCpuRemap::RenderRgbaRows(const Nv12Picture& front, const Nv12Picture* back, uint8_t* out,
                                       int32_t firstRow, int32_t endRow) const {
    const Nv12Picture& second = back != nullptr ? *back : front;
    // Indexed by the pixel's source: front 0, back 1.
    const uint8_t* const lumaPlanes[2] = {front.luma.data(), second.luma.data()};
    const uint8_t* const chromaPlanes[2] = {front.chroma.data(), second.chroma.data()};
    const int32_t lumaStrides[2] = {front.width, second.width};
    const int32_t chromaStrides[2] = {front.chromaWidth() * 2, second.chromaWidth() * 2};
    for (int32_t row = firstRow; row < endRow; ++row) {
        const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width_);
        const PixelSource* sources = sources_.data() + rowStart;
        const LensPixel* pixels = lensPixels_.data() + rowStart;
        size_t blend = blendRowStart_[static_cast<size_t>(row)];
        uint8_t* pixel = out + rowStart * 4;
        for (int32_t column = 0; column < width_; ++column, pixel += 4) {
            const PixelSource source = sources[column];
            if (source == PixelSource::blend) {
                uint32_t luma[1];
                uint32_t chroma[2];
                Values256<1>(blendLuma_[blend], 16, front.luma.data(), front.width, second.luma.data(), second.width,
                             luma);
                Values256<2>(blendChroma_[blend], 128, front.chroma.data(), front.chromaWidth() * 2,
                             second.chroma.data(), second.chromaWidth() * 2, chroma);
                ++blend;
                StoreRgba(luma[0], chroma[0], chroma[1], pixel);
                continue;
            }
            const size_t lens = source == PixelSource::back ? 1 : 0;
            const LensPixel& at = pixels[column];
            const uint8_t* chroma = chromaPlanes[lens] + at.chroma;
            const int32_t chromaStride = chromaStrides[lens];
            StoreRgba(CompactRead(lumaPlanes[lens] + at.luma, 1, lumaStrides[lens], at.lumaFx, at.lumaFy),
                      CompactRead(chroma, 2, chromaStride, at.chromaFx, at.chromaFy),
                      CompactRead(chroma + 1, 2, chromaStride, at.chromaFx, at.chromaFy), pixel);
        }
    }
}

void SphericalCpuRemap::RenderRgba(const Nv12Picture& front, const Nv12Picture* back, std::vector<uint8_t>& out,
                                   int threads) const {
    out.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    InChunks(height_, threads, 1,
             [&](int32_t firstRow, int32_t endRow) { RenderRgbaRows(front, back, out.data(), firstRow, endRow); });
}

}  // namespace orvelle::runner
