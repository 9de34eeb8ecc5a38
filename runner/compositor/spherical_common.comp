#version 310 es
// The part every 360 projection shares: one thread per pixel of the 1920 x 1080 output, a view ray
// that turns from a rectilinear picture into a globe-like one for wide fields of view, the
// viewport's rotation, and the BT.709 conversion of the NV12 planes (stored values, no range
// expansion). Each projection file after this one defines projectSource, the colour seen along a
// rotated direction.
precision highp float;
precision highp int;

layout(local_size_x = 16, local_size_y = 16) in;

layout(std140, binding = 0) uniform Uniforms {
    vec4 view;    // output width, output height, horizontal fov, vertical fov (radians)
    vec4 angles;  // yaw, pitch, roll (radians), 1 when back-lens planes are bound
    vec4 lens;    // radius scale, max theta, seam blend width, back rotation
    vec4 source;  // globe projection blend, visible width, visible height, 0
};

layout(binding = 0) uniform highp sampler2D frontLuma;
layout(binding = 1) uniform highp sampler2D frontChroma;
layout(binding = 2) uniform highp sampler2D backLuma;
layout(binding = 3) uniform highp sampler2D backChroma;
layout(rgba8, binding = 0) writeonly uniform highp image2D outputTex;

const float kPi = 3.14159265358979323846;

// BT.709 in limited range, as the source reader hands every picture over (luma 16..235, chroma
// 16..240 around 128).
vec3 nv12ToRgb(float luma, vec2 chroma) {
    float y = (luma - 16.0 / 255.0) * (255.0 / 219.0);
    float u = (chroma.x - 128.0 / 255.0) * (255.0 / 224.0);
    float v = (chroma.y - 128.0 / 255.0) * (255.0 / 224.0);
    return clamp(vec3(y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u), 0.0, 1.0);
}

// Lens 0 is the front (or top row) planes, 1 the back (or bottom row).
vec3 sampleLens(int which, vec2 uv) {
    if (which == 0) {
        return nv12ToRgb(textureLod(frontLuma, uv, 0.0).r, textureLod(frontChroma, uv, 0.0).rg);
    }
    return nv12ToRgb(textureLod(backLuma, uv, 0.0).r, textureLod(backChroma, uv, 0.0).rg);
}

// Roll about z, then pitch about x, then yaw about y; y up, z ahead at zero angles.
vec3 rotateYawPitchRoll(vec3 d) {
    float r = angles.z;
    float p = angles.y;
    float w = angles.x;
    d = vec3(d.x * cos(r) - d.y * sin(r), d.x * sin(r) + d.y * cos(r), d.z);
    d = vec3(d.x, d.y * cos(p) + d.z * sin(p), -d.y * sin(p) + d.z * cos(p));
    return vec3(d.x * cos(w) + d.z * sin(w), d.y, -d.x * sin(w) + d.z * cos(w));
}

vec3 projectSource(vec3 dir);

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= int(view.x) || pixel.y >= int(view.y)) {
        return;
    }
    float nx = (2.0 * (float(pixel.x) + 0.5) / view.x - 1.0) * tan(view.z / 2.0);
    float ny = (1.0 - 2.0 * (float(pixel.y) + 0.5) / view.y) * tan(view.w / 2.0);
    vec3 perspective = normalize(vec3(nx, ny, 1.0));
    vec3 globe = normalize(vec3(2.0 * nx, 2.0 * ny, 1.0 - (nx * nx + ny * ny)));
    vec3 dir = rotateYawPitchRoll(normalize(perspective + (globe - perspective) * source.x));
    imageStore(outputTex, pixel, vec4(projectSource(dir), 1.0));
}
