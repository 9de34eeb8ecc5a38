// The composite: at most two layers over the background colour, one fragment of a full-screen
// triangle per output pixel (the software rasteriser's tiled fragment path writes far faster than
// a compute shader's image stores). A layer's place and texture coordinate are affine in the
// output coordinate, so the vertex stage works out the texture coordinate at the corners and the
// rasteriser interpolates it; the fragment stage tests coverage, samples and blends.
// Each layer is placed in its draw rectangle, cropped, turned by quarter turns and blended by its
// opacity; the incoming layer of a wipe is masked by a feathered edge, that of an additive
// dissolve is added. NV12 layers are converted with BT.709 coefficients on the stored values.
//
// The program is built once per layer configuration: the pipeline puts the version line and
// these definitions first, so the software rasteriser runs no branch a configuration cannot take.
//   COMPOSITE_VERTEX        defined for the vertex stage
//   COMPOSITE_LAYERS        0, 1 or 2 layers drawn
//   COMPOSITE_LAYER0_RGBA   1 when layer 0 is RGBA, 0 for NV12 (likewise COMPOSITE_LAYER1_RGBA)
//   COMPOSITE_MODE          0 none, 1 wipe, 2 additive, acting on layer COMPOSITE_INCOMING
//   COMPOSITE_LAYER0_PLACEMENT  0 partial, 1 fills the output, 2 fills it one texel a pixel
//                               (likewise COMPOSITE_LAYER1_PLACEMENT)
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

// Per layer, its texture coordinate.
#ifdef COMPOSITE_VERTEX
#define COMPOSITE_VARYING out
#else
#define COMPOSITE_VARYING in
#endif
#if COMPOSITE_LAYERS >= 1
COMPOSITE_VARYING highp vec2 layerTexCoord0;
#endif
#if COMPOSITE_LAYERS >= 2
COMPOSITE_VARYING highp vec2 layerTexCoord1;
#endif

#ifdef COMPOSITE_VERTEX

vec2 layerTexCoord(int i, vec2 pixel) {
    vec4 draw = draws[i];
    if (draw.z <= 0.0 || draw.w <= 0.0) {
        // Covers nothing.
        return vec2(0.0);
    }
    vec2 local = (pixel - draw.xy) / draw.zw;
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
    return raw * scales[i].xy;
}

// One triangle that covers the whole viewport, its corners from the vertex index alone. Window
// row 0 is the output texture's first row in memory, the picture's top.
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
#if COMPOSITE_LAYERS >= 1
    layerTexCoord0 = layerTexCoord(0, corner);
#endif
#if COMPOSITE_LAYERS >= 2
    layerTexCoord1 = layerTexCoord(1, corner);
#endif
}

#else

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

layout(location = 0) out vec4 outputColour;

float edgeStep(float a, float b, float x) {
    float k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

// 1 where layer i covers the output coordinate `pixel`, else 0; worked out per pixel, as an
// interpolated value could fall just outside at a rectangle's edge. No branches: the software
// rasteriser samples best with every lane running the same code, so a layer is sampled everywhere
// (at a clamped edge outside it) and blended with no weight where it does not cover.
float layerCovers(int i, int placement, vec2 pixel) {
    if (placement != 0) {
        return 1.0;
    }
    vec4 draw = draws[i];
    vec2 local = (pixel - draw.xy) / draw.zw;
    bool covers = draw.z > 0.0 && draw.w > 0.0 && all(greaterThanEqual(local, vec2(0.0))) &&
                  all(lessThanEqual(local, vec2(1.0)));
    return covers ? 1.0 : 0.0;
}

// A texel a pixel: the luma texel under the pixel, which is what filtering at its centre gives.
// BT.709 in limited range, as the source reader hands every picture over.
vec3 nv12Colour(highp sampler2D lumaTex, highp sampler2D chromaTex, int placement, vec2 texCoord) {
    float stored = placement == 2 ? texelFetch(lumaTex, ivec2(gl_FragCoord.xy), 0).r : textureLod(lumaTex, texCoord, 0.0).r;
    float luma = (stored - 16.0 / 255.0) * (255.0 / 219.0);
    vec2 chroma = (textureLod(chromaTex, texCoord, 0.0).rg - vec2(128.0 / 255.0)) * (255.0 / 224.0);
    vec3 rgb = vec3(luma + 1.5748 * chroma.y, luma - 0.1873 * chroma.x - 0.4681 * chroma.y, luma + 1.8556 * chroma.x);
    return clamp(rgb, 0.0, 1.0);
}

vec3 rgbaColour(highp sampler2D rgbaTex, int placement, vec2 texCoord) {
    return placement == 2 ? texelFetch(rgbaTex, ivec2(gl_FragCoord.xy), 0).rgb : textureLod(rgbaTex, texCoord, 0.0).rgb;
}

vec3 blendLayer(int i, int placement, vec3 colour, vec3 layerColour, vec2 pixel) {
    float alpha = clamp(miscs[i].y, 0.0, 1.0) * layerCovers(i, placement, pixel);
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

void main() {
    // The output coordinate, y growing downward.
    vec2 pixel = gl_FragCoord.xy / meta.yz;
    vec3 colour = transitionMeta2.yzw;
#if COMPOSITE_LAYERS >= 1
#if COMPOSITE_LAYER0_RGBA
    vec3 sample0 = rgbaColour(bgra0, COMPOSITE_LAYER0_PLACEMENT, layerTexCoord0);
#else
    vec3 sample0 = nv12Colour(y0, uv0, COMPOSITE_LAYER0_PLACEMENT, layerTexCoord0);
#endif
    colour = blendLayer(0, COMPOSITE_LAYER0_PLACEMENT, colour, sample0, pixel);
#endif
#if COMPOSITE_LAYERS >= 2
#if COMPOSITE_LAYER1_RGBA
    vec3 sample1 = rgbaColour(bgra1, COMPOSITE_LAYER1_PLACEMENT, layerTexCoord1);
#else
    vec3 sample1 = nv12Colour(y1, uv1, COMPOSITE_LAYER1_PLACEMENT, layerTexCoord1);
#endif
    colour = blendLayer(1, COMPOSITE_LAYER1_PLACEMENT, colour, sample1, pixel);
#endif
    outputColour = vec4(clamp(colour, 0.0, 1.0), 1.0);
}

#endif
