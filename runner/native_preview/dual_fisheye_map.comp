// The table of a dual-lens view (see dual_lens_map.h): for every output pixel, where the front lens
// (slot 0) and the back lens (slot 1, when hasBack) see its ray, as texture coordinates (-1 where a
// lens does not see it), and the front lens's weight across the seam at z = 0. The back lens's
// weight follows: 1 − the front's where the back lens sees, else 0. On the chroma grid
// (chromaGrid set) an entry is one chroma sample of the NV12 picture: the ray through the centre
// of its 2 x 2 block of pixels.
layout(rgba32f, binding = 1) writeonly uniform highp image2D lensCoordinates;
layout(r32f, binding = 2) writeonly uniform highp image2D frontWeights;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    bool chromaGrid = globeVisible.w > 0.5;
    ivec2 grid = chromaGrid ? (ivec2(sizeFov.xy) + 1) / 2 : ivec2(sizeFov.xy);
    if (pixel.x >= grid.x || pixel.y >= grid.y) {
        return;
    }
    vec4 uv;
    float frontWeight;
    lensCoordinatesAt(chromaGrid ? vec2(pixel) * 2.0 + 1.0 : vec2(pixel) + 0.5, uv, frontWeight);
    imageStore(lensCoordinates, pixel, uv);
    imageStore(frontWeights, pixel, vec4(frontWeight, 0.0, 0.0, 0.0));
}
