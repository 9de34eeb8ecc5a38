#version 310 es
// The composite: at most two layers over the background colour, one thread per output pixel.
// Each layer is placed in its draw rectangle, cropped, turned by quarter turns and blended by its
// opacity; the incoming layer of a wipe is masked by a feathered edge, that of an additive
// dissolve is added. NV12 layers are converted with BT.709 coefficients on the stored values.
precision highp float;
precision highp int;

layout(local_size_x = 16, local_size_y = 16) in;

layout(std140, binding = 0) uniform Uniforms {
    vec4 meta;             // layer count, output width, output height, 0
    vec4 draws[2];         // draw rectangle x, y, w, h in output coordinates
    vec4 crops[2];         // crop x, y, w, h in rotated-source coordinates
    vec4 miscs[2];         // quarter turns, opacity, 1 for RGBA, 0
    vec4 scales[2];        // visible-to-texture scale x, y
    vec4 transitionMeta;   // mode, edge, feather, direction
    vec4 transitionMeta2;  // incoming index, dip red, green, blue
};

layout(binding = 0) uniform highp sampler2D y0;
layout(binding = 1) uniform highp sampler2D uv0;
layout(binding = 2) uniform highp sampler2D bgra0;
layout(binding = 3) uniform highp sampler2D y1;
layout(binding = 4) uniform highp sampler2D uv1;
layout(binding = 5) uniform highp sampler2D bgra1;
layout(rgba8, binding = 0) writeonly uniform highp image2D outputTex;

float edgeStep(float a, float b, float x) {
    float k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

bool layerTexCoord(int i, vec2 pixel, out vec2 texCoord) {
    texCoord = vec2(0.0);
    vec4 draw = draws[i];
    if (draw.z <= 0.0 || draw.w <= 0.0) {
        return false;
    }
    vec2 local = (pixel - draw.xy) / draw.zw;
    if (local.x < 0.0 || local.x > 1.0 || local.y < 0.0 || local.y > 1.0) {
        return false;
    }
    vec4 crop = crops[i];
    vec2 r = crop.xy + local * crop.zw;
    int q = int(miscs[i].x);
    vec2 raw = r;
    if (q == 1) {
        raw = vec2(r.y, 1.0 - r.x);
    } else if (q == 2) {
        raw = vec2(1.0 - r.x, 1.0 - r.y);
    } else if (q == 3) {
        raw = vec2(1.0 - r.y, r.x);
    }
    texCoord = raw * scales[i].xy;
    return true;
}

vec3 sampleLayer(highp sampler2D lumaTex, highp sampler2D chromaTex, highp sampler2D rgbaTex, bool rgba,
                 vec2 texCoord) {
    if (rgba) {
        return textureLod(rgbaTex, texCoord, 0.0).rgb;
    }
    float luma = textureLod(lumaTex, texCoord, 0.0).r;
    vec2 chroma = textureLod(chromaTex, texCoord, 0.0).rg - vec2(0.5);
    vec3 rgb = vec3(luma + 1.5748 * chroma.y, luma - 0.1873 * chroma.x - 0.4681 * chroma.y, luma + 1.8556 * chroma.x);
    return clamp(rgb, 0.0, 1.0);
}

vec3 blendLayer(int i, vec3 colour, vec3 layerColour, vec2 pixel) {
    float alpha = clamp(miscs[i].y, 0.0, 1.0);
    int mode = int(transitionMeta.x);
    bool incoming = int(transitionMeta2.x) == i;
    if (mode == 1 && incoming) {
        int direction = int(transitionMeta.w);
        float coord = direction >= 2 ? pixel.y : pixel.x;
        if (direction == 1 || direction == 3) {
            coord = 1.0 - coord;
        }
        float s = max(transitionMeta.z, 0.0005);
        alpha *= 1.0 - edgeStep(transitionMeta.y - s, transitionMeta.y + s, coord);
    }
    if (mode == 2 && incoming) {
        return colour + layerColour * alpha;
    }
    return colour + (layerColour - colour) * alpha;
}

void main() {
    ivec2 size = ivec2(int(meta.y), int(meta.z));
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (at.x >= size.x || at.y >= size.y) {
        return;
    }
    vec2 pixel = (vec2(at) + 0.5) / vec2(size);
    vec3 colour = transitionMeta2.yzw;
    int count = int(meta.x);
    vec2 texCoord;
    if (count >= 1 && layerTexCoord(0, pixel, texCoord)) {
        colour = blendLayer(0, colour, sampleLayer(y0, uv0, bgra0, miscs[0].z > 0.5, texCoord), pixel);
    }
    if (count >= 2 && layerTexCoord(1, pixel, texCoord)) {
        colour = blendLayer(1, colour, sampleLayer(y1, uv1, bgra1, miscs[1].z > 0.5, texCoord), pixel);
    }
    imageStore(outputTex, at, vec4(clamp(colour, 0.0, 1.0), 1.0));
}
