// The dual-lens view's lens coordinates and the blend of its two lenses, shared by the pass that
// builds the view's table, the pass that reads it and the pass that draws a view without one.

// `ray` in the frame of the front lens (as it is) or of the back lens: turned about y by half a
// turn and rolled by the back lens's roll. Linear in the ray, so it keeps its length.
vec3 lensFrameRay(vec3 ray, bool back) {
    vec3 r = ray;
    if (back) {
        r.x = -r.x;
        r.z = -r.z;
        float c = yAtZeroBackRoll.y;
        float s = yAtZeroBackRoll.z;
        r.xy = vec2(r.x * c - r.y * s, r.x * s + r.y * c);
    }
    return r;
}

// Where a lens of texture `size` sees `ray`; false when it does not. The lens circle is centred on
// the picture's centre in texel edges, so the coordinate of a point is its distance from the
// picture's corner over the size: texel i covers i..i+1 and its centre is (i + 0.5) / size.
bool lensLookup(vec3 ray, bool back, vec2 size, out vec2 uv) {
    vec3 r = lensFrameRay(ray, back);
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

// Where the front lens (slot 0) and the back lens (slot 1, when hasBack) see the ray through
// `position` of the output, as texture coordinates (xy front, zw back; -1 where a lens does not
// see it), and the front lens's weight across the seam at z = 0.
void lensCoordinatesAt(vec2 position, out vec4 uv, out float frontWeight) {
    vec3 ray = turnedRayAt(position);
    vec2 frontUv = vec2(-1.0);
    vec2 backUv = vec2(-1.0);
    bool frontSees = lensLookup(ray, false, vec2(textureSize(frontLuma, 0)), frontUv);
    bool backSees = rotationBack.w > 0.5 && lensLookup(ray, true, vec2(textureSize(backLuma, 0)), backUv);
    float blend = smoothstep(-lens.z, lens.z, ray.z);
    frontWeight = frontSees ? (backSees ? blend : 1.0) : 0.0;
    uv = vec4(frontUv, backSees ? backUv : vec2(-1.0));
}

// The colour of the lenses at `uv` weighed by `frontWeight`; the back lens has the rest where it
// sees. Each lens is sampled only where its weight is above zero: away from the seam a whole vector
// of pixels sees one lens, and the software rasteriser skips a branch no pixel of it takes.
vec3 blendedLenses(vec4 uv, float frontWeight) {
    float backWeight = uv.z >= 0.0 ? 1.0 - frontWeight : 0.0;
    vec3 colour = vec3(0.0);
    if (frontWeight > 0.0) {
        colour += sampleFront(uv.xy) * frontWeight;
    }
    if (backWeight > 0.0) {
        colour += sampleBack(uv.zw) * backWeight;
    }
    return colour;
}
