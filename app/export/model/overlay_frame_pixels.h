#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "export/model/composite_overlay_layout.h"

// The pixel format overlay frames travel to FFmpeg in. They go as 4:2:0 with alpha, the format
// the overlay blend works in, so FFmpeg neither converts them nor reads four bytes a pixel from
// the pipe.

namespace orvelle {

// What "-pix_fmt" announces for the piped overlay frames.
inline constexpr const char* kOverlayFramePixelFormat = "yuva420p";

// The bytes of one width x height frame: full-size Y and alpha planes, chroma planes of half the
// size rounded up.
int64_t overlayFrameByteCount(int64_t width, int64_t height);
inline int64_t overlayFrameByteCount(const OverlayRegion& region) {
    return overlayFrameByteCount(region.width, region.height);
}

// Converts a width x height image of premultiplied RGBA bytes (rows `stride` bytes apart) into one
// frame of kOverlayFramePixelFormat: planes Y, U, V, A one after another, limited-range BT.601 (as
// FFmpeg converts untagged RGB). Each chroma sample is the alpha-weighted colour of its 2 x 2
// pixels, so transparent pixels beside an edge do not darken it; fully transparent pixels get
// neutral values (they are not seen).
QByteArray yuvaFromPremultipliedRgba(const unsigned char* pixels, int64_t stride, int64_t width, int64_t height);

// The same conversion into `frame`, overlayFrameByteCount(width, height) bytes that the caller
// owns (a buffer kept from frame to frame is not allocated and faulted in again).
void yuvaFromPremultipliedRgbaInto(const unsigned char* pixels, int64_t stride, int64_t width, int64_t height,
                                   unsigned char* frame);

// The same conversion of premultiplied 32-bit ARGB words (0xAARRGGBB, Qt's ARGB32 premultiplied;
// rows `stride` bytes apart): the export draws its frames in that format, the raster engine's
// own, which it blends without converting every span to and from RGBA bytes.
void yuvaFromPremultipliedArgb32Into(const uint32_t* pixels, int64_t stride, int64_t width, int64_t height,
                                     unsigned char* frame);

// Where a width x height picture holds ink: one bit per tile of `tileWidth` columns (a multiple of
// 8, so at most 64 tiles a row) of each pair of rows. Outside its set tiles every pixel is
// transparent. An overlay frame spread over the picture leaves most tiles empty, and a worker
// that keeps its canvas and its frame buffers from frame to frame clears and fills again only the
// tiles that held ink.
struct OverlayInkTiles {
    int64_t width = 0;
    int64_t height = 0;
    int64_t tileWidth = 8;
    // One word per row pair; none while unknown (nothing may be assumed transparent).
    std::vector<uint64_t> rows;

    bool known(int64_t forWidth, int64_t forHeight) const {
        return width == forWidth && height == forHeight && !rows.empty();
    }
    void forget() { rows.clear(); }
};

// The tile width OverlayInkTiles uses for pictures `width` pixels wide.
int64_t overlayInkTileWidth(int64_t width);

// A picture converted before, still as it was, and the frame converted from it. Most of an
// overlay (its face, its marks, its labels) stays as it was from one export frame to the next, and
// comparing a tile's pixels costs a small part of converting them: where a tile of the new picture
// holds the same pixels, the earlier frame's bytes for it are the new frame's too.
struct OverlayEarlierPicture {
    const uint32_t* pixels = nullptr;
    int64_t stride = 0;
    // Where `pixels` holds ink; its size is the picture's. Unknown: nothing is taken from it.
    const OverlayInkTiles* ink = nullptr;
    // The frame converted from `pixels`: the frame being written itself, or another buffer that
    // nothing writes meanwhile.
    const unsigned char* frame = nullptr;
    // Set when `pixels` are the caller's to write and nothing needs them after this conversion (a
    // worker draws its next frame on them): each inked tile is cleared as soon as it has been
    // compared, while it is in the cache, so the whole picture is transparent afterwards without a
    // clearing pass of its own. Never the picture being converted.
    bool clearCompared = false;
};

// How long each tile of a worker's pictures has held the same pixels, counted in that worker's
// fills (its numbered conversions into the buffers it keeps). The worker's buffers take turns, so
// the buffer a frame goes into was filled a few frames before; where a tile has stayed as it is
// since that fill, the buffer holds its bytes already and nothing needs copying there.
struct OverlayTileRuns {
    int64_t width = 0;
    int64_t height = 0;
    // Per row pair, per tile: the first fill of the run of fills that held the tile's pixels.
    std::vector<int64_t> since;
    // This conversion's fill, and the fill the frame being written holds (0: not known).
    int64_t fill = 0;
    int64_t targetFill = 0;
};

// yuvaFromPremultipliedArgb32Into, also noting in `inked` the tiles of `pixels` that hold ink.
// `held` says what `frame` holds already: where it knows both the frame's tile and the picture's
// to be transparent, those bytes are left as they are (they are the transparent values already).
// With `held` unknown every byte is written. With `earlier` (its picture of the same size), an
// inked tile whose pixels are the earlier picture's takes its bytes from the earlier frame
// (copied, or left where the earlier frame is `frame`) instead of being converted again. With
// `runs` (the earlier picture being the one converted just before by the same fills), such a tile
// unchanged since `runs->targetFill` is left as `frame` holds it; `runs` is then brought up to
// this picture. Answers whether `earlier` was cleared (it asked for that and was used): it is then
// transparent all over.
bool yuvaFromPremultipliedArgb32Into(const uint32_t* pixels, int64_t stride, int64_t width, int64_t height,
                                     unsigned char* frame, const OverlayInkTiles& held, OverlayInkTiles& inked,
                                     const OverlayEarlierPicture* earlier = nullptr, OverlayTileRuns* runs = nullptr);

// Clears to transparent the tiles `inked` notes in `pixels` (premultiplied 32-bit words, rows
// `stride` bytes apart) and answers true; with `inked` unknown for that size, nothing and false.
bool clearInkTiles(uint32_t* pixels, int64_t stride, int64_t width, int64_t height, const OverlayInkTiles& inked);

}  // namespace orvelle
