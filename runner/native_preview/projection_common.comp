// What the projection passes share: the uniform blocks, the bindings, NV12 sampling and the
// viewer's turned ray. Each pass appends its own main(). The version line comes first, in a piece of
// its own that also defines PROJECTION_FRAGMENT for the passes drawn as fragments, or
// PROJECTION_TILE_VERTEX for their vertex stage, and PROJECTION_FLAT for both (flat in, flat out).
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp image2D;

#if !defined(PROJECTION_FRAGMENT) && !defined(PROJECTION_TILE_VERTEX)
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
#endif

#if !defined(PROJECTION_FRAGMENT) && !defined(PROJECTION_TILE_VERTEX)
// Sixteen floats in the order of the CPU side's Uniforms.
layout(std140, binding = 0) uniform Uniforms {
    vec4 sizeFov;        // outputWidth, outputHeight, hFov, vFov
    vec4 rotationBack;   // yaw, pitch, roll, hasBack
    vec4 lens;           // radiusScale, maxTheta, seamBlendWidth, backRotation
    vec4 globeVisible;   // globeProjectionBlend, sourceVisibleWidth, sourceVisibleHeight, chromaGrid
};

// The view's camera worked out once on the CPU (ViewBasisOf): its axes turned by roll, pitch and
// yaw, the image plane's coordinates as steps a pixel, the back lens's roll as a cosine and sine.
layout(std140, binding = 1) uniform ViewBasis {
    vec4 axisXStep;       // the turned x axis; xStep
    vec4 axisYStep;       // the turned y axis; yStep
    vec4 axisZAtZero;     // the turned z axis; xAtZero
    vec4 yAtZeroBackRoll; // yAtZero, cos and sin of the back lens's roll, unused
};
#else
// A pass drawn as fragments has the blocks' values as flat inputs its vertex stage copied from them
// (dual_fisheye_direct.comp): the software rasteriser reads a block's value with a bounds check for
// every vector of pixels, an input once for a block of them. The vertex stage declares them as its
// outputs, writes them first and reads them back like the fragments.
PROJECTION_FLAT vec4 sizeFov;
PROJECTION_FLAT vec4 rotationBack;
PROJECTION_FLAT vec4 lens;
PROJECTION_FLAT vec4 globeVisible;
PROJECTION_FLAT vec4 axisXStep;
PROJECTION_FLAT vec4 axisYStep;
PROJECTION_FLAT vec4 axisZAtZero;
PROJECTION_FLAT vec4 yAtZeroBackRoll;
#endif

// Slot 0 (front, top or only frame) and slot 1 (back or bottom frame): luma R8, chroma RG8 (U, V).
layout(binding = 0) uniform sampler2D frontLuma;
layout(binding = 1) uniform sampler2D frontChroma;
layout(binding = 2) uniform sampler2D backLuma;
layout(binding = 3) uniform sampler2D backChroma;

#if !defined(PROJECTION_FRAGMENT) && !defined(PROJECTION_TILE_VERTEX)
layout(rgba8, binding = 0) writeonly uniform image2D outputImage;
#endif

const float kPi = 3.14159265358979323846;

// BT.709 in limited range, which is what the source reader hands over whatever the file held: luma
// 16 is black and 235 white, chroma 16..240 around 128. Read as full range, black would come out
// as a lifted grey (16 / 255).
vec3 nv12ToRgb(float luma, vec2 chroma) {
    float y = (luma - 16.0 / 255.0) * (255.0 / 219.0);
    float u = (chroma.x - 128.0 / 255.0) * (255.0 / 224.0);
    float v = (chroma.y - 128.0 / 255.0) * (255.0 / 224.0);
    return clamp(vec3(y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u), 0.0, 1.0);
}

vec3 sampleFront(vec2 uv) {
    return nv12ToRgb(textureLod(frontLuma, uv, 0.0).r, textureLod(frontChroma, uv, 0.0).rg);
}

vec3 sampleBack(vec2 uv) {
    return nv12ToRgb(textureLod(backLuma, uv, 0.0).r, textureLod(backChroma, uv, 0.0).rg);
}

bool outsideOutput(ivec2 pixel) {
    return pixel.x >= int(sizeFov.x) || pixel.y >= int(sizeFov.y);
}

#if !defined(PROJECTION_FRAGMENT) && !defined(PROJECTION_TILE_VERTEX)
void writeOutput(ivec2 pixel, vec3 rgb) {
    imageStore(outputImage, pixel, vec4(rgb, 1.0));
}
#endif

// The rectilinear ray through `position` before its normalisation: linear across the output.
vec3 planeRayAt(vec2 position) {
    float nx = position.x * axisXStep.w + axisZAtZero.w;
    float ny = position.y * axisYStep.w + yAtZeroBackRoll.x;
    return nx * axisXStep.xyz + ny * axisYStep.xyz + axisZAtZero.xyz;
}

// The turned ray through `position` of the output, in pixels from its top left corner:
// rectilinear below 125 degrees of field of view, globe from 165 on, blended between. +z is the
// view direction, +y up, before the viewer's roll about z, pitch about x and yaw about y. Turning
// the plane's point (nx, ny, 1) is a sum of the turned axes, so a pixel pays no trigonometry.
vec3 turnedRayAt(vec2 position) {
    float nx = position.x * axisXStep.w + axisZAtZero.w;
    float ny = position.y * axisYStep.w + yAtZeroBackRoll.x;
    vec3 perspective = normalize(nx * axisXStep.xyz + ny * axisYStep.xyz + axisZAtZero.xyz);
    if (globeVisible.x <= 0.0) {
        return perspective;
    }
    vec3 globe = normalize(2.0 * nx * axisXStep.xyz + 2.0 * ny * axisYStep.xyz + (1.0 - (nx * nx + ny * ny)) * axisZAtZero.xyz);
    return normalize(mix(perspective, globe, globeVisible.x));
}

// The turned ray through an output pixel's centre.
vec3 turnedRay(ivec2 pixel) {
    return turnedRayAt(vec2(pixel) + 0.5);
}

// The visible part of a texture of `size` as a fraction of it (the whole texture when unset).
vec2 visibleScale(vec2 size) {
    vec2 visible = vec2(globeVisible.y > 0.0 ? globeVisible.y : size.x, globeVisible.z > 0.0 ? globeVisible.z : size.y);
    return vec2(min(1.0, visible.x / max(1.0, size.x)), min(1.0, visible.y / max(1.0, size.y)));
}
