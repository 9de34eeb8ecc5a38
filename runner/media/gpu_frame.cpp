/*
 * Keeps an NV12 picture in a pair of GL textures, one per plane. Create allocates fixed storage
 * and stamps a serial, Upload overwrites the contents in place, and DeleteTextures returns the
 * frame to its empty state.
 */
#include "media/gpu_frame.h"

#include <GLES3/gl31.h>

#include <atomic>

#include "media/video_source_reader.h"

namespace orvelle::runner {

namespace {

GLuint CreatePlaneTexture(GLenum format, int32_t width, int32_t height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage has a single mip level, so the minifying filter set below must be one that uses no
    // mipmaps.
    glTexStorage2D(GL_TEXTURE_2D, 1, format, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

GpuFrame GpuFrame::Create(int32_t width, int32_t height) {
    GpuFrame frame;
    if (width <= 0 || height <= 0) {
        return frame;
    }
    // Errors left by earlier GL calls are drained first, or the check below would blame them on
    // these textures.
    while (glGetError() != GL_NO_ERROR) {
    }
    frame.luma = CreatePlaneTexture(GL_R8, width, height);
    // Halves round up so an odd last column or row keeps its chroma: 5x3 luma gets 3x2 chroma.
    frame.chroma = CreatePlaneTexture(GL_RG8, (width + 1) / 2, (height + 1) / 2);
    frame.width = width;
    frame.height = height;
    if (glGetError() != GL_NO_ERROR || frame.luma == 0 || frame.chroma == 0) {
        frame.DeleteTextures();
        return frame;
    }
    frame.serial = NextTextureSerial();
    return frame;
}

void GpuFrame::Upload(const Nv12Picture& picture) const {
    // The planes are packed rows of any width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, luma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, picture.luma.data());
    glBindTexture(GL_TEXTURE_2D, chroma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.chromaWidth(), picture.chromaHeight(), GL_RG, GL_UNSIGNED_BYTE,
                    picture.chroma.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // 4 is GL's default, put back for other uploads in this context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// GL ignores zero names, so an empty or half-created frame can be passed through here.
void GpuFrame::DeleteTextures() {
    const GLuint names[2] = {luma, chroma};
    glDeleteTextures(2, names);
    *this = GpuFrame{};
}

uint64_t NextTextureSerial() {
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the old value, hence the + 1; relaxed order is enough because only
    // uniqueness matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t MaxGpuTextureSide() {
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side > 0 ? side : 0;
}

}  // namespace orvelle::runner
