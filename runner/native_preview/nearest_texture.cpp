/*
 * Creates a nearest-filtered texture and leaves the active unit's 2D binding at 0.
 */
#include "native_preview/nearest_texture.h"

#include <GLES3/gl31.h>

namespace orvelle::runner {

uint32_t CreateNearestTexture(uint32_t format, int32_t width, int32_t height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Fixed storage: the size and format cannot change later, only the content.
    glTexStorage2D(GL_TEXTURE_2D, 1, format, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace orvelle::runner
