// A perspective or globe view stitched from the two fisheye lenses of a dual-lens recording: slot 0
// the front lens, slot 1 the back lens (when hasBack), blended across the seam at z = 0.

// Where a lens of texture `size` sees `ray`; false when it does not.
bool lensLookup(vec3 ray, bool back, vec2 size, out vec2 uv) {
    vec3 r = ray;
    if (back) {
        r.x = -r.x;
        r.z = -r.z;
        float b = lens.w;
        r.xy = vec2(r.x * cos(b) - r.y * sin(b), r.x * sin(b) + r.y * cos(b));
    }
    float theta = acos(clamp(r.z, -1.0, 1.0));
    uv = vec2(0.0);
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
    if (outsideOutput(pixel)) {
        return;
    }
    vec3 ray = rotateYawPitchRoll(viewRay(pixel));
    vec2 frontUv = vec2(0.0);
    vec2 backUv = vec2(0.0);
    bool frontSees = lensLookup(ray, false, vec2(textureSize(frontLuma, 0)), frontUv);
    bool backSees = rotationBack.w > 0.5 && lensLookup(ray, true, vec2(textureSize(backLuma, 0)), backUv);
    // Each lens is sampled once, in straight-line code: the software rasteriser runs every branch
    // that any pixel of a vector takes, so branches would sample up to twice as often. The weights
    // give the blend where both lenses see, one lens's colour alone, or black.
    float blend = smoothstep(-lens.z, lens.z, ray.z);
    float frontWeight = frontSees ? (backSees ? blend : 1.0) : 0.0;
    float backWeight = backSees ? (frontSees ? 1.0 - blend : 1.0) : 0.0;
    vec3 colour = sampleBack(backUv) * backWeight + sampleFront(frontUv) * frontWeight;
    writeOutput(pixel, colour);
}
