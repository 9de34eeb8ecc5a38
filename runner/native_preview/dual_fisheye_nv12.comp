// The dual-lens view straight into the encoder's NV12 planes (BT.709, limited range), read from
// the view's tables (dual_fisheye_map.comp): the lenses' planes are blended as stored, luma from
// their luma and chroma from their chroma, so no RGB picture is drawn and converted back. GLES
// images have no 8-bit single-channel format, so each RGBA8 texel of the target carries four
// bytes: four luma samples of a row on the luma plane (chromaGrid 0), two U, V pairs on the chroma
// plane (chromaGrid 1, its own table at the chroma samples). Where neither lens sees, black.
layout(rgba32f, binding = 1) readonly uniform highp image2D lensCoordinates;
layout(r32f, binding = 2) readonly uniform highp image2D frontWeights;

// The blended stored value at table entry `entry`: luma in x, or chroma U, V in xy.
vec2 blendAt(ivec2 entry, bool chroma) {
    vec4 uv = imageLoad(lensCoordinates, entry);
    float frontWeight = imageLoad(frontWeights, entry).r;
    float backWeight = uv.z >= 0.0 ? 1.0 - frontWeight : 0.0;
    vec2 black = chroma ? vec2(128.0 / 255.0) : vec2(16.0 / 255.0);
    vec2 value = black * (1.0 - frontWeight - backWeight);
    // Each lens is sampled only where its weight is above zero (see dual_fisheye.comp).
    if (frontWeight > 0.0) {
        value += (chroma ? textureLod(frontChroma, uv.xy, 0.0).rg : textureLod(frontLuma, uv.xy, 0.0).rr) * frontWeight;
    }
    if (backWeight > 0.0) {
        value += (chroma ? textureLod(backChroma, uv.zw, 0.0).rg : textureLod(backLuma, uv.zw, 0.0).rr) * backWeight;
    }
    return value;
}

void main() {
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    bool chroma = globeVisible.w > 0.5;
    ivec2 grid = chroma ? (ivec2(sizeFov.xy) + 1) / 2 : ivec2(sizeFov.xy);
    // Four luma samples or two chroma pairs a texel.
    int perTexel = chroma ? 2 : 4;
    if (texel.x * perTexel >= grid.x || texel.y >= grid.y) {
        return;
    }
    int first = texel.x * perTexel;
    int last = grid.x - 1;
    if (chroma) {
        vec2 left = blendAt(ivec2(first, texel.y), true);
        vec2 right = blendAt(ivec2(min(first + 1, last), texel.y), true);
        imageStore(outputImage, texel, vec4(left, right));
        return;
    }
    imageStore(outputImage, texel,
               vec4(blendAt(ivec2(first, texel.y), false).x, blendAt(ivec2(min(first + 1, last), texel.y), false).x,
                    blendAt(ivec2(min(first + 2, last), texel.y), false).x,
                    blendAt(ivec2(min(first + 3, last), texel.y), false).x));
}
