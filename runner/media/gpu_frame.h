#pragma once

#include <cstdint>

// A decoded NV12 picture on the GPU: GLES has no NV12 texture format, so the luma plane is an R8
// texture and the chroma plane an RG8 texture of half the size (U in red, V in green). The names
// belong to the GL context current when the frame was made; every call needs that context current.
// The frame deletes nothing on its own, since it may die on a thread without the context: the
// owner calls DeleteTextures on the context's thread (or lets the context's end free them).

namespace orvelle::runner {

struct Nv12Picture;

struct GpuFrame {
    uint32_t luma = 0;
    uint32_t chroma = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Never reused, unlike the GL names (0 for an empty frame).
    uint64_t serial = 0;

    // A texture pair of `width` x `height`; empty (zero names) when GL refuses it.
    static GpuFrame Create(int32_t width, int32_t height);
    // Copies `picture` in; it must have this frame's size.
    void Upload(const Nv12Picture& picture) const;
    void DeleteTextures();
    bool empty() const { return luma == 0; }
};

// A texture identity no other texture of the process had or will have, from 1 up.
uint64_t NextTextureSerial();

// The GPU's texture side limit (GL_MAX_TEXTURE_SIZE); 0 when unknown.
int32_t MaxGpuTextureSide();

}  // namespace orvelle::runner
