// A perspective or globe view stitched from the two fisheye lenses of a dual-lens recording: slot 0
// the front lens, slot 1 the back lens (when hasBack), blended across the seam at z = 0, read from
// the view's table (dual_fisheye_map.comp) instead of working out every pixel's lens coordinates.
layout(rgba32f, binding = 1) readonly uniform highp image2D lensCoordinates;
layout(r32f, binding = 2) readonly uniform highp image2D frontWeights;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (outsideOutput(pixel)) {
        return;
    }
    writeOutput(pixel, blendedLenses(imageLoad(lensCoordinates, pixel), imageLoad(frontWeights, pixel).r));
}
