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
    vec4 uv = imageLoad(lensCoordinates, pixel);
    float frontWeight = imageLoad(frontWeights, pixel).r;
    float backWeight = uv.z >= 0.0 ? 1.0 - frontWeight : 0.0;
    // Each lens is sampled only where its weight is above zero: away from the seam a whole vector
    // of pixels sees one lens, and the software rasteriser skips a branch no pixel of it takes.
    vec3 colour = vec3(0.0);
    if (frontWeight > 0.0) {
        colour += sampleFront(uv.xy) * frontWeight;
    }
    if (backWeight > 0.0) {
        colour += sampleBack(uv.zw) * backWeight;
    }
    writeOutput(pixel, colour);
}
