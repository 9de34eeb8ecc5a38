#include "native_preview/spherical_cpu_remap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <thread>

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
void EquirectLookup(const Uniforms& u, const Vec3& r, double width, double height, double& uvX, double& uvY) {
    constexpr double kPi = 3.14159265358979323846;
    const double longitude = std::atan2(r[0], r[2]);
    const double latitude = std::asin(std::clamp(r[1], -1.0, 1.0));
    const double visibleWidth = u.sourceVisibleWidth > 0.0f ? u.sourceVisibleWidth : width;
    const double visibleHeight = u.sourceVisibleHeight > 0.0f ? u.sourceVisibleHeight : height;
    const double scaleX = std::min(1.0, visibleWidth / std::max(1.0, width));
    const double scaleY = std::min(1.0, visibleHeight / std::max(1.0, height));
    const double turn = 0.5 + longitude / (2.0 * kPi);
    uvX = (turn - std::floor(turn)) * scaleX;
    uvY = (0.5 - latitude / kPi) * scaleY;
}

// Runs `rows`(first, end) over `count` rows on `threads` threads, this one among them, in chunks
// of whole `granule`s that each thread takes in turn as it finishes its last: a thread the machine
// preempts or starts late delays the whole by a chunk, not by a third of the picture.
template <typename Rows>
void InChunks(int32_t count, int threads, int32_t granule, Rows rows) {
    const int32_t units = (count + granule - 1) / granule;
    const int32_t workers = std::clamp(threads, 1, std::max(1, units / 8));
    // About eight chunks a thread: enough to even out, few enough to keep the counter quiet.
    const int32_t chunkUnits = std::max(1, units / (workers * 8));
    std::atomic<int32_t> nextUnit{0};
    const auto work = [&] {
        for (;;) {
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
                    EquirectLookup(u, ray, key.frontWidth, key.frontHeight, uvX, uvY);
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
inline void Values256(const SphericalCpuRemap::Entry& entry, uint32_t black, const uint8_t* front,
                      int32_t frontStride, const uint8_t* back, int32_t backStride, uint32_t (&values)[kChannels]) {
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

// Where one lens alone is weighed at `entry`: its source, else the blend.
SphericalCpuRemap::PixelSource SourceOf(const SphericalCpuRemap::Entry& entry) {
    if (entry.front.column >= 0 && entry.frontWeight == 256) {
        return SphericalCpuRemap::PixelSource::front;
    }
    if (entry.back.column >= 0 && (entry.front.column < 0 || entry.frontWeight == 0)) {
        return SphericalCpuRemap::PixelSource::back;
    }
    return SphericalCpuRemap::PixelSource::blend;
}

// One axis of a tap as the compact read takes it: the first sample and the second's weight
// (0..256), so that the second sample always lies inside the plane of `side` samples (at least
// two). Where the tap does not step (clamped to an edge) both its samples are the edge sample, so
// its value is the edge sample whole, whatever its weight: the read starts a sample before the
// right or lower edge and weighs the edge sample whole, or at the left or upper edge weighs it alone.
inline void CompactAxis(int32_t first, bool steps, uint8_t weight, int32_t side, int32_t& start, uint16_t& second) {
    start = first;
    second = weight;
    if (!steps) {
        if (first > 0 && first == side - 1) {
            start = first - 1;
            second = 256;
        } else {
            second = 0;
        }
    }
}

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
                                int threads) {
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
        BuildTables(projection, key, width_, height_, pixelCentre, threads, {{1, &luma_}, {2, &chroma_}});
        CompactRgbaTables(key, threads);
    } else {
        BuildTables(projection, key, width_, height_, pixelCentre, threads, {{1, &luma_}});
        // A chroma sample looks through the centre of its 2 x 2 block of pixels.
        BuildTables(
            projection, key, (width_ + 1) / 2, (height_ + 1) / 2,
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

void SphericalCpuRemap::CompactRgbaTables(const DualLensMapKey& key, int threads) {
    const size_t pixels = luma_.size();
    sources_.assign(pixels, PixelSource::blend);
    lensPixels_.assign(pixels, {});
    const int32_t lumaWidths[2] = {key.frontWidth, key.backWidth};
    const int32_t lumaHeights[2] = {key.frontHeight, key.backHeight};
    InChunks(height_, threads, 1, [&](int32_t firstRow, int32_t endRow) {
        for (size_t index = static_cast<size_t>(firstRow) * static_cast<size_t>(width_);
             index < static_cast<size_t>(endRow) * static_cast<size_t>(width_); ++index) {
            const PixelSource source = SourceOf(luma_[index]);
            if (source == PixelSource::blend) {
                continue;
            }
            const bool back = source == PixelSource::back;
            const int32_t lumaWidth = lumaWidths[back ? 1 : 0];
            const int32_t lumaHeight = lumaHeights[back ? 1 : 0];
            const int32_t chromaWidth = (lumaWidth + 1) / 2;
            const int32_t chromaHeight = (lumaHeight + 1) / 2;
            // A plane a sample wide or high has no second sample to step to: such pixels blend.
            if (chromaWidth < 2 || chromaHeight < 2) {
                continue;
            }
            const Tap& luma = back ? luma_[index].back : luma_[index].front;
            const Tap& chroma = back ? chroma_[index].back : chroma_[index].front;
            LensPixel& pixel = lensPixels_[index];
            int32_t column = 0;
            int32_t row = 0;
            CompactAxis(luma.column, luma.right != 0, luma.fx, lumaWidth, column, pixel.lumaFx);
            CompactAxis(luma.row, luma.down != 0, luma.fy, lumaHeight, row, pixel.lumaFy);
            pixel.luma = static_cast<uint32_t>(row) * static_cast<uint32_t>(lumaWidth) + static_cast<uint32_t>(column);
            CompactAxis(chroma.column, chroma.right != 0, chroma.fx, chromaWidth, column, pixel.chromaFx);
            CompactAxis(chroma.row, chroma.down != 0, chroma.fy, chromaHeight, row, pixel.chromaFy);
            pixel.chroma =
                (static_cast<uint32_t>(row) * static_cast<uint32_t>(chromaWidth) + static_cast<uint32_t>(column)) * 2;
            sources_[index] = source;
        }
    });
    // The blended pixels keep their full entries, row after row.
    blendRowStart_.assign(static_cast<size_t>(height_) + 1, 0);
    blendLuma_.clear();
    blendChroma_.clear();
    for (int32_t row = 0; row < height_; ++row) {
        blendRowStart_[static_cast<size_t>(row)] = static_cast<uint32_t>(blendLuma_.size());
        for (size_t index = static_cast<size_t>(row) * static_cast<size_t>(width_);
             index < static_cast<size_t>(row + 1) * static_cast<size_t>(width_); ++index) {
            if (sources_[index] == PixelSource::blend) {
                blendLuma_.push_back(luma_[index]);
                blendChroma_.push_back(chroma_[index]);
            }
        }
    }
    blendRowStart_[static_cast<size_t>(height_)] = static_cast<uint32_t>(blendLuma_.size());
    luma_ = {};
    chroma_ = {};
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
