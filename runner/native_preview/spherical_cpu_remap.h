#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "native_preview/dual_lens_map.h"
#include "native_preview/projection_uniforms.h"

// A 360 view drawn by the CPU, for a software rasteriser: there the GL passes are run by the CPU
// too, through the rasteriser's general sampling code, several times slower than a remap that
// knows its formats. This one keeps the view's table (for a dual-lens source the same lens
// coordinates and seam weight as dual_fisheye_rays.comp; for a stitched one the equirectangular
// coordinates of equirect_view.comp) as texel offsets with 8-bit bilinear weights, rebuilt only
// when the view, the calibration or a size changes, and applies it to the sources' planes on a few
// threads: into NV12 for the encoder (a table per pixel and per chroma sample), or into RGBA for a
// preview (a table per pixel for luma and for chroma). Sampling follows GL's linear filter with
// clamp to edge, so the picture is the GL render's within a level.

namespace orvelle::runner {

struct Nv12Picture;

// What a remap draws: a dual-lens view (front and back fisheye) or a view of a stitched
// equirectangular frame (the front picture alone; the uniforms' visible size as the GL pass reads
// it); into the encoder's NV12 or a preview's RGBA.
enum class CpuRemapProjection { dualLens, equirect };
enum class CpuRemapOutput { nv12, rgba };

// The cores this process may run on, up to eight: the threads a remap draws on.
int CpuRemapThreads();

class SphericalCpuRemap {
public:
    // Makes the tables hold `key`'s view (the output size comes from its uniforms), built on
    // `threads` threads; `key`'s back size is the front's when no back lens is bound. An RGBA build
    // stops soon after `abandoned` (when given) is set, holding no view.
    void Prepare(CpuRemapProjection projection, CpuRemapOutput output, const DualLensMapKey& key, int threads,
                 const std::atomic<bool>* abandoned = nullptr);
    bool Holds(CpuRemapProjection projection, CpuRemapOutput output, const DualLensMapKey& key) const {
        return valid_ && projection_ == projection && output_ == output && key_ == key;
    }
    // Draws the prepared NV12 view from `front` (and `back`, when the key's uniforms bind one) into
    // `out`, on `threads` threads (this one among them).
    void Render(const Nv12Picture& front, const Nv12Picture* back, Nv12Picture& out, int threads) const;
    // Draws the prepared RGBA view (top row first, alpha 255, BT.709 limited range converted as the
    // GL passes do) into `out`, width x height x 4 bytes.
    void RenderRgba(const Nv12Picture& front, const Nv12Picture* back, std::vector<uint8_t>& out, int threads) const;

    // One lens's bilinear read of a plane: the top-left sample's column and row, whether the read
    // steps right and down (not at a clamped edge), and the weights of the right and lower samples
    // in 256ths. No tap: column -1.
    struct Tap {
        int16_t column = -1;
        int16_t row = 0;
        uint8_t right = 0;
        uint8_t down = 0;
        uint8_t fx = 0;
        uint8_t fy = 0;
    };
    struct Entry {
        Tap front;
        Tap back;
        uint16_t frontWeight = 0;  // 0..256; the back lens has the rest where it has a tap
    };

    // A preview pixel that one lens alone is weighed at: its luma and chroma reads as offsets of
    // the top-left samples in that lens's planes and their right and lower weights in 256ths
    // (0..256: a read clamped at a plane's right or lower edge steps back a sample and weighs the
    // edge sample whole, which is the clamped read's value), so its loop reads no edge flags.
    struct LensPixel {
        uint32_t luma = 0;
        uint32_t chroma = 0;  // bytes into the interleaved chroma plane
        uint16_t lumaFx = 0;
        uint16_t lumaFy = 0;
        uint16_t chromaFx = 0;
        uint16_t chromaFy = 0;
    };
    // Which reads a preview pixel takes: one lens's `LensPixel`, or the blend (the seam, and black
    // where no lens sees) from the full entries kept for those pixels alone.
    enum class PixelSource : uint8_t { front, back, blend };

private:
    // The RGBA tables of `key`'s view straight from its rays in floats (the GL passes' precision):
    // each pixel's source, one lens's compact reads or the blended pixels' full entries.
    void BuildRgbaTables(CpuRemapProjection projection, const DualLensMapKey& key, int threads,
                         const std::atomic<bool>* abandoned);
    void RenderRows(const Nv12Picture& front, const Nv12Picture* back, Nv12Picture& out, int32_t firstRow,
                    int32_t endRow) const;
    void RenderRgbaRows(const Nv12Picture& front, const Nv12Picture* back, uint8_t* out, int32_t firstRow,
                        int32_t endRow) const;

    bool valid_ = false;
    CpuRemapProjection projection_ = CpuRemapProjection::dualLens;
    CpuRemapOutput output_ = CpuRemapOutput::nv12;
    DualLensMapKey key_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<Entry> luma_;  // width x height
    // NV12: (width + 1) / 2 x (height + 1) / 2, a chroma sample each; RGBA: width x height, the
    // chroma plane read at each pixel, only until the compact tables below are made from them.
    std::vector<Entry> chroma_;
    // RGBA: each pixel's source and, for one lens, its reads (the full entries above are kept
    // only for blended pixels, row after row, in `blendLuma_` and `blendChroma_`; row r's blended
    // pixels start at `blendRowStart_`[r]).
    std::vector<PixelSource> sources_;
    std::vector<LensPixel> lensPixels_;
    std::vector<Entry> blendLuma_;
    std::vector<Entry> blendChroma_;
    std::vector<uint32_t> blendRowStart_;
};

}  // namespace orvelle::runner
