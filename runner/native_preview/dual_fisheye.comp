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
    uv = (vec2(px, py) + 0.5) / size;
    return true;
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (outsideOutput(pixel)) {
        return;
    }
    vec3 ray = rotateYawPitchRoll(viewRay(pixel));
    vec2 frontUv;
    vec2 backUv;
    bool frontSees = lensLookup(ray, false, vec2(textureSize(frontLuma, 0)), frontUv);
    bool backSees = rotationBack.w > 0.5 && lensLookup(ray, true, vec2(textureSize(backLuma, 0)), backUv);
    vec3 colour = vec3(0.0);
    if (frontSees && backSees) {
        colour = mix(sampleBack(backUv), sampleFront(frontUv), smoothstep(-lens.z, lens.z, ray.z));
    } else if (frontSees) {
        colour = sampleFront(frontUv);
    } else if (backSees) {
        colour = sampleBack(backUv);
    }
    writeOutput(pixel, colour);
}
