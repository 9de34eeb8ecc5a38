#pragma once

#include <QByteArray>

#include <cstdint>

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

}  // namespace orvelle
