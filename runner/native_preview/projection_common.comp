#version 310 es
// What the four projection passes share: the uniform block, the bindings, NV12 sampling, the view
// ray and the viewer's rotation. Each pass appends its own main().
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp image2D;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

// Sixteen floats in the order of the CPU side's Uniforms.
layout(std140, binding = 0) uniform Uniforms {
    vec4 sizeFov;        // outputWidth, outputHeight, hFov, vFov
    vec4 rotationBack;   // yaw, pitch, roll, hasBack
    vec4 lens;           // radiusScale, maxTheta, seamBlendWidth, backRotation
    vec4 globeVisible;   // globeProjectionBlend, sourceVisibleWidth, sourceVisibleHeight, chromaGrid
};

// Slot 0 (front, top or only frame) and slot 1 (back or bottom frame): luma R8, chroma RG8 (U, V).
layout(binding = 0) uniform sampler2D frontLuma;
layout(binding = 1) uniform sampler2D frontChroma;
layout(binding = 2) uniform sampler2D backLuma;
layout(binding = 3) uniform sampler2D backChroma;

layout(rgba8, binding = 0) writeonly uniform image2D outputImage;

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

void writeOutput(ivec2 pixel, vec3 rgb) {
    imageStore(outputImage, pixel, vec4(rgb, 1.0));
}

// The ray through `position` of the output, in pixels from its top left corner: rectilinear below
// 125 degrees of field of view, globe from 165 on, blended between. +z is the view direction, +y up.
vec3 viewRayAt(vec2 position) {
    float nx = (2.0 * position.x / sizeFov.x - 1.0) * tan(sizeFov.z / 2.0);
    float ny = (1.0 - 2.0 * position.y / sizeFov.y) * tan(sizeFov.w / 2.0);
    vec3 perspective = normalize(vec3(nx, ny, 1.0));
    vec3 globe = normalize(vec3(2.0 * nx, 2.0 * ny, 1.0 - (nx * nx + ny * ny)));
    return normalize(mix(perspective, globe, globeVisible.x));
}

// The ray through an output pixel's centre.
vec3 viewRay(ivec2 pixel) {
    return viewRayAt(vec2(pixel) + 0.5);
}

// Roll about z, then pitch about x, then yaw about y.
vec3 rotateYawPitchRoll(vec3 ray) {
    float r = rotationBack.z;
    float p = rotationBack.y;
    float w = rotationBack.x;
    vec3 rolled = vec3(ray.x * cos(r) - ray.y * sin(r), ray.x * sin(r) + ray.y * cos(r), ray.z);
    vec3 pitched = vec3(rolled.x, rolled.y * cos(p) + rolled.z * sin(p), -rolled.y * sin(p) + rolled.z * cos(p));
    return vec3(pitched.x * cos(w) + pitched.z * sin(w), pitched.y, -pitched.x * sin(w) + pitched.z * cos(w));
}

// The visible part of a texture of `size` as a fraction of it (the whole texture when unset).
vec2 visibleScale(vec2 size) {
    vec2 visible = vec2(globeVisible.y > 0.0 ? globeVisible.y : size.x, globeVisible.z > 0.0 ? globeVisible.z : size.y);
    return vec2(min(1.0, visible.x / max(1.0, size.x)), min(1.0, visible.y / max(1.0, size.y)));
}
