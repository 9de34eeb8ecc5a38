// Two equidistant fisheye lenses back to back, blended across the seam where both see the
// direction. The back lens looks the other way and is turned slightly.
bool fisheyeUv(vec3 d, bool back, vec2 size, out vec2 uv) {
    uv = vec2(0.0);
    if (back) {
        d = vec3(-d.x, d.y, -d.z);
        float b = lens.w;
        d = vec3(d.x * cos(b) - d.y * sin(b), d.x * sin(b) + d.y * cos(b), d.z);
    }
    float theta = acos(clamp(d.z, -1.0, 1.0));
    if (theta > lens.y) {
        return false;
    }
    float rho = theta / max(lens.y, 0.01) * min(size.x, size.y) * lens.x;
    float l = sqrt(d.x * d.x + d.y * d.y);
    float px = size.x / 2.0 + (l > 0.000001 ? d.x / l * rho : 0.0);
    float py = size.y / 2.0 - (l > 0.000001 ? d.y / l * rho : 0.0);
    if (px < 0.0 || px >= size.x || py < 0.0 || py >= size.y) {
        return false;
    }
    // The lens circle is centred on the picture's centre in texel edges, so a point's coordinate is
    // its distance from the picture's corner over the size: texel i covers i..i+1.
    uv = vec2(px, py) / size;
    return true;
}

vec3 projectSource(vec3 dir) {
    vec2 frontUv;
    vec2 backUv;
    bool front = fisheyeUv(dir, false, vec2(textureSize(frontLuma, 0)), frontUv);
    bool back = angles.w > 0.5 && fisheyeUv(dir, true, vec2(textureSize(backLuma, 0)), backUv);
    if (front && back) {
        vec3 backColour = sampleLens(1, backUv);
        float w = smoothstep(-lens.z, lens.z, dir.z);
        return backColour + (sampleLens(0, frontUv) - backColour) * w;
    }
    if (front) {
        return sampleLens(0, frontUv);
    }
    if (back) {
        return sampleLens(1, backUv);
    }
    return vec3(0.0);
}
