#version 310 es
// The picture of the output texture as NV12 for the encoder (BT.709, limited range). GLES images
// have no 8-bit single-channel format, so each RGBA8 texel carries four bytes: the luma image holds
// four luma samples of one row a texel, the chroma image two U, V pairs. One invocation makes a
// block of 4 x 2 pixels: two luma texels and one chroma texel.
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp image2D;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(std140, binding = 0) uniform Uniforms {
    vec4 sizeFov;  // outputWidth, outputHeight, unused, unused
    vec4 unused1;
    vec4 unused2;
    vec4 unused3;
};

layout(binding = 0) uniform sampler2D picture;
layout(rgba8, binding = 0) writeonly uniform image2D lumaImage;
layout(rgba8, binding = 1) writeonly uniform image2D chromaImage;

vec3 pixelAt(int x, int y) {
    ivec2 last = ivec2(int(sizeFov.x) - 1, int(sizeFov.y) - 1);
    return texelFetch(picture, min(ivec2(x, y), last), 0).rgb;
}

float lumaOf(vec3 rgb) {
    return dot(rgb, vec3(0.2126, 0.7152, 0.0722));
}

vec2 chromaOf(vec3 rgb) {
    float y = lumaOf(rgb);
    return vec2(128.0 / 255.0 + (224.0 / 255.0) * (rgb.b - y) / 1.8556,
                128.0 / 255.0 + (224.0 / 255.0) * (rgb.r - y) / 1.5748);
}

float limitedLuma(vec3 rgb) {
    return 16.0 / 255.0 + (219.0 / 255.0) * lumaOf(rgb);
}

void main() {
    ivec2 block = ivec2(gl_GlobalInvocationID.xy);
    int width = int(sizeFov.x);
    int height = int(sizeFov.y);
    if (block.x * 4 >= width || block.y * 2 >= height) {
        return;
    }
    int x0 = block.x * 4;
    int y0 = block.y * 2;
    for (int row = 0; row < 2; ++row) {
        if (y0 + row < height) {
            imageStore(lumaImage, ivec2(block.x, y0 + row),
                       vec4(limitedLuma(pixelAt(x0, y0 + row)), limitedLuma(pixelAt(x0 + 1, y0 + row)),
                            limitedLuma(pixelAt(x0 + 2, y0 + row)), limitedLuma(pixelAt(x0 + 3, y0 + row))));
        }
    }
    vec3 left = (pixelAt(x0, y0) + pixelAt(x0 + 1, y0) + pixelAt(x0, y0 + 1) + pixelAt(x0 + 1, y0 + 1)) / 4.0;
    vec3 right = (pixelAt(x0 + 2, y0) + pixelAt(x0 + 3, y0) + pixelAt(x0 + 2, y0 + 1) + pixelAt(x0 + 3, y0 + 1)) / 4.0;
    imageStore(chromaImage, block, vec4(chromaOf(left), chromaOf(right)));
}
