// A packed equi-angular cubemap over two tracks: the top row of faces in the front planes, the
// bottom row in the back planes. The outer faces of a row are squeezed around 64-pixel overlaps,
// which are blended.

// The packed layout's orientation, applied after the view's rotation so dragging keeps its axes.
vec3 orientGoProMaxSource(vec3 dir) {
    return vec3(dir.y, -dir.x, dir.z);
}

// The colour at a position of the unpacked row (the three faces side by side, `cube` pixels each):
// the outer faces are squeezed around the 64-pixel overlaps, which are blended.
vec3 samplePackedRow(int row, float idealX, float idealY) {
    float cube = source.z;
    float gap = (3.0 * cube + 128.0 - source.y) / 2.0;
    float packedX;
    float blend = 0.0;
    if (idealX < cube || idealX > 2.0 * cube) {
        float compressed = cube - gap;
        float localX = mod(idealX, cube) * compressed / cube;
        float dx = idealX >= 2.0 * cube ? 2.0 * cube + 64.0 - gap : 0.0;
        if (localX >= (compressed + 64.0) / 2.0) {
            dx += 64.0;
        }
        packedX = localX + dx;
        if ((compressed - 64.0) / 2.0 < localX && localX < (compressed + 64.0) / 2.0) {
            blend = (localX - (compressed - 64.0) / 2.0) / 64.0;
        }
    } else {
        packedX = idealX + 64.0 - gap;
    }
    vec2 size = vec2(textureSize(frontLuma, 0));
    vec2 uv = vec2((packedX + 0.5) / size.x, (idealY + 0.5) / size.y);
    vec3 colour = sampleLens(row, uv);
    if (blend > 0.0) {
        colour = colour + (sampleLens(row, uv + vec2(64.0 / size.x, 0.0)) - colour) * blend;
    }
    return colour;
}

vec3 projectSource(vec3 dir) {
    vec3 d = orientGoProMaxSource(dir);
    float x = d.x;
    float s = -d.y;
    float z = d.z;
    float ax = abs(x);
    float ay = abs(s);
    float az = abs(z);
    vec2 f;
    float column;
    bool top = true;
    if (ax >= ay && ax >= az) {
        f = x > 0.0 ? vec2(-z / x, s / x) : vec2(-z / x, -s / x);
        column = x > 0.0 ? 2.0 : 0.0;
    } else if (ay >= ax && ay >= az) {
        top = false;
        f = s > 0.0 ? vec2(x / s, -z / s) : vec2(-x / s, -z / s);
        column = s > 0.0 ? 0.0 : 2.0;
        f = vec2(f.y, -f.x);
    } else if (z > 0.0) {
        f = vec2(x / z, s / z);
        column = 1.0;
    } else {
        top = false;
        f = vec2(x / z, -s / z);
        f = vec2(-f.y, f.x);
        column = 1.0;
    }
    f = (2.0 / kPi) * atan(f) + 0.5;
    float cube = source.z;
    float idealX = column * cube + 1.0 + f.x * (cube - 2.0);
    float idealY = 1.0 + f.y * (cube - 2.0);
    return samplePackedRow(top ? 0 : 1, idealX, idealY);
}
