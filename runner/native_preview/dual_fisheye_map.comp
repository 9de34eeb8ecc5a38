// The table of a dual-lens view (see dual_lens_map.h): for every output pixel, where the front lens
// (slot 0) and the back lens (slot 1, when hasBack) see its ray, as texture coordinates (-1 where a
// lens does not see it), and the front lens's weight across the seam at z = 0. The back lens's
// weight follows: 1 − the front's where the back lens sees, else 0. On the chroma grid
// (chromaGrid set) an entry is one chroma sample of the NV12 picture: the ray through the centre
// of its 2 x 2 block of pixels.
layout(rgba32f, binding = 1) writeonly uniform highp image2D lensCoordinates;
layout(r32f, binding = 2) writeonly uniform highp image2D frontWeights;

// Where a lens of texture `size` sees `ray`; false when it does not. The lens circle is centred on
// the picture's centre in texel edges, so the coordinate of a point is its distance from the
// picture's corner over the size: texel i covers i..i+1 and its centre is (i + 0.5) / size.
bool lensLookup(vec3 ray, bool back, vec2 size, out vec2 uv) {
    vec3 r = ray;
    if (back) {
        r.x = -r.x;
        r.z = -r.z;
        float b = lens.w;
        r.xy = vec2(r.x * cos(b) - r.y * sin(b), r.x * sin(b) + r.y * cos(b));
    }
    float theta = acos(clamp(r.z, -1.0, 1.0));
    uv = vec2(-1.0);
    if (theta > lens.y) {
        return false;
    }
    float radius = min(size.x, size.y) * lens.x;
    float planar = sqrt(r.x * r.x + r.y * r.y);
    float rho = theta / max(lens.y, 0.01) * radius;
    float px = size.x / 2.0 + (planar > 0.000001 ? r.x / planar * rho : 0.0);
    float py = size.y / 2.0 - (planar > 0.000001 ? r.y / planar * rho : 0.0);
    if (px < 0.0 || px >= size.x || py < 0.0 || py >= size.y) {
        return false;
    }
    uv = vec2(px, py) / size;
    return true;
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    bool chromaGrid = globeVisible.w > 0.5;
    ivec2 grid = chromaGrid ? (ivec2(sizeFov.xy) + 1) / 2 : ivec2(sizeFov.xy);
    if (pixel.x >= grid.x || pixel.y >= grid.y) {
        return;
    }
    vec3 ray = rotateYawPitchRoll(viewRayAt(chromaGrid ? vec2(pixel) * 2.0 + 1.0 : vec2(pixel) + 0.5));
    vec2 frontUv = vec2(-1.0);
    vec2 backUv = vec2(-1.0);
    bool frontSees = lensLookup(ray, false, vec2(textureSize(frontLuma, 0)), frontUv);
    bool backSees = rotationBack.w > 0.5 && lensLookup(ray, true, vec2(textureSize(backLuma, 0)), backUv);
    float blend = smoothstep(-lens.z, lens.z, ray.z);
    float frontWeight = frontSees ? (backSees ? blend : 1.0) : 0.0;
    imageStore(lensCoordinates, pixel, vec4(frontUv, backSees ? backUv : vec2(-1.0)));
    imageStore(frontWeights, pixel, vec4(frontWeight, 0.0, 0.0, 0.0));
}
