// The composite: at most two layers over the background colour, one fragment of a full-screen
// triangle per output pixel (the software rasteriser's tiled fragment path writes far faster than
// a compute shader's image stores).
// Each layer is placed in its draw rectangle, cropped, turned by quarter turns and blended by its
// opacity; the incoming layer of a wipe is masked by a feathered edge, that of an additive
// dissolve is added. NV12 layers are converted with BT.709 coefficients on the stored values.
//
// The program is built once per layer configuration: the pipeline puts the version line and
// these definitions first, so the software rasteriser runs no branch a configuration cannot take.
//   COMPOSITE_LAYERS        0, 1 or 2 layers drawn
//   COMPOSITE_LAYER0_RGBA   1 when layer 0 is RGBA, 0 for NV12 (likewise COMPOSITE_LAYER1_RGBA)
//   COMPOSITE_MODE          0 none, 1 wipe, 2 additive, acting on layer COMPOSITE_INCOMING
precision highp float;
precision highp int;

layout(std140, binding = 0) uniform Uniforms {
    vec4 meta;             // layer count, output width, output height, 0
    vec4 draws[2];         // draw rectangle x, y, w, h in output coordinates
    vec4 crops[2];         // crop x, y, w, h in rotated-source coordinates
    vec4 miscs[2];         // quarter turns, opacity, 1 for RGBA, 0
    vec4 scales[2];        // visible-to-texture scale x, y
    vec4 transitionMeta;   // mode, edge, feather, direction
    vec4 transitionMeta2;  // incoming index, dip red, green, blue
};

#if COMPOSITE_LAYERS >= 1
#if COMPOSITE_LAYER0_RGBA
layout(binding = 2) uniform highp sampler2D bgra0;
#else
layout(binding = 0) uniform highp sampler2D y0;
layout(binding = 1) uniform highp sampler2D uv0;
#endif
#endif
#if COMPOSITE_LAYERS >= 2
#if COMPOSITE_LAYER1_RGBA
layout(binding = 5) uniform highp sampler2D bgra1;
#else
layout(binding = 3) uniform highp sampler2D y1;
layout(binding = 4) uniform highp sampler2D uv1;
#endif
#endif

float edgeStep(float a, float b, float x) {
    float k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

// The layer's texture coordinate at `pixel`; `inside` is 1 where the layer covers the pixel, else
// 0. No branches: the software rasteriser samples best with every lane running the same code.
vec2 layerTexCoord(int i, vec2 pixel, out float inside) {
    vec4 draw = draws[i];
    vec2 local = (pixel - draw.xy) / draw.zw;
    bool covers = draw.z > 0.0 && draw.w > 0.0 && all(greaterThanEqual(local, vec2(0.0))) &&
                  all(lessThanEqual(local, vec2(1.0)));
    inside = covers ? 1.0 : 0.0;
    vec4 crop = crops[i];
    vec2 r = crop.xy + local * crop.zw;
    int q = int(miscs[i].x);
    vec2 raw = q == 1 ? vec2(r.y, 1.0 - r.x) : q == 2 ? vec2(1.0) - r : q == 3 ? vec2(1.0 - r.y, r.x) : r;
    return raw * scales[i].xy;
}

vec3 nv12Colour(highp sampler2D lumaTex, highp sampler2D chromaTex, vec2 texCoord) {
    float luma = textureLod(lumaTex, texCoord, 0.0).r;
    vec2 chroma = textureLod(chromaTex, texCoord, 0.0).rg - vec2(0.5);
    vec3 rgb = vec3(luma + 1.5748 * chroma.y, luma - 0.1873 * chroma.x - 0.4681 * chroma.y, luma + 1.8556 * chroma.x);
    return clamp(rgb, 0.0, 1.0);
}

vec3 blendLayer(int i, vec3 colour, vec3 layerColour, float inside, vec2 pixel) {
    float alpha = clamp(miscs[i].y, 0.0, 1.0) * inside;
    bool incoming = COMPOSITE_INCOMING == i;
    if (COMPOSITE_MODE == 1 && incoming) {
        int direction = int(transitionMeta.w);
        float coord = direction >= 2 ? pixel.y : pixel.x;
        coord = direction == 1 || direction == 3 ? 1.0 - coord : coord;
        float s = max(transitionMeta.z, 0.0005);
        alpha *= 1.0 - edgeStep(transitionMeta.y - s, transitionMeta.y + s, coord);
    }
    if (COMPOSITE_MODE == 2 && incoming) {
        return colour + layerColour * alpha;
    }
    return colour + (layerColour - colour) * alpha;
}

// The composited colour at `pixel`, the output coordinate with y growing downward. A layer that
// does not cover the pixel is still sampled (at a clamped edge) and blended with no weight.
vec3 compositeColour(vec2 pixel) {
    vec3 colour = transitionMeta2.yzw;
    float inside;
#if COMPOSITE_LAYERS >= 1
    vec2 texCoord0 = layerTexCoord(0, pixel, inside);
#if COMPOSITE_LAYER0_RGBA
    vec3 sample0 = textureLod(bgra0, texCoord0, 0.0).rgb;
#else
    vec3 sample0 = nv12Colour(y0, uv0, texCoord0);
#endif
    colour = blendLayer(0, colour, sample0, inside, pixel);
#endif
#if COMPOSITE_LAYERS >= 2
    vec2 texCoord1 = layerTexCoord(1, pixel, inside);
#if COMPOSITE_LAYER1_RGBA
    vec3 sample1 = textureLod(bgra1, texCoord1, 0.0).rgb;
#else
    vec3 sample1 = nv12Colour(y1, uv1, texCoord1);
#endif
    colour = blendLayer(1, colour, sample1, inside, pixel);
#endif
    return clamp(colour, 0.0, 1.0);
}

layout(location = 0) out vec4 outputColour;

// One fragment per output pixel; row 0 of the output texture, its first row in memory, is the
// picture's top.
void main() {
    outputColour = vec4(compositeColour(gl_FragCoord.xy / meta.yz), 1.0);
}
