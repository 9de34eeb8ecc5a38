// A perspective or globe view of a packed equi-angular cube map: slot 0 holds the top half (three
// faces side by side), slot 1 the bottom half. Faces overlap by 64 pixels at the outer seams.
const float kMaxOverlap = 64.0;

vec3 sampleHalf(bool bottom, vec2 position, vec2 size) {
    vec2 uv = (position + 0.5) / size;
    return bottom ? sampleBack(uv) : sampleFront(uv);
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (outsideOutput(pixel)) {
        return;
    }
    vec3 viewed = turnedRay(pixel);
    // A quarter turn between the decoded basis and the viewer's, after the viewer's rotation so
    // yaw stays horizontal and pitch vertical.
    vec3 ray = vec3(viewed.y, -viewed.x, viewed.z);
    float s = -ray.y;
    float ax = abs(ray.x);
    float ay = abs(s);
    float az = abs(ray.z);
    bool bottom;
    float column;
    vec2 face;
    if (ax >= ay && ax >= az) {
        bottom = false;
        if (ray.x > 0.0) {
            face = vec2(-ray.z / ray.x, s / ray.x);
            column = 2.0;
        } else {
            face = vec2(-ray.z / ray.x, -s / ray.x);
            column = 0.0;
        }
    } else if (ay >= ax && ay >= az) {
        bottom = true;
        if (s > 0.0) {
            face = vec2(ray.x / s, -ray.z / s);
            column = 0.0;
        } else {
            face = vec2(-ray.x / s, -ray.z / s);
            column = 2.0;
        }
        face = vec2(face.y, -face.x);
    } else if (ray.z > 0.0) {
        bottom = false;
        face = vec2(ray.x / ray.z, s / ray.z);
        column = 1.0;
    } else {
        bottom = true;
        face = vec2(ray.x / ray.z, -s / ray.z);
        face = vec2(-face.y, face.x);
        column = 1.0;
    }
    face = (2.0 / kPi) * atan(face) + 0.5;

    float c = globeVisible.z;
    float X = column * c + 1.0 + face.x * (c - 2.0);
    float Y = 1.0 + face.y * (c - 2.0);
    float o = kMaxOverlap;
    float g = (3.0 * c + 2.0 * o - globeVisible.y) / 2.0;
    float sampleX;
    float blend = 0.0;
    if (X < c || X > 2.0 * c) {
        float cs = c - g;
        float local = (X - c * floor(X / c)) * cs / c;
        float offset = X >= 2.0 * c ? 2.0 * c + o - g : 0.0;
        if (local >= (cs + o) / 2.0) {
            offset += o;
        }
        sampleX = local + offset;
        if ((cs - o) / 2.0 < local && local < (cs + o) / 2.0) {
            blend = (local - (cs - o) / 2.0) / o;
        }
    } else {
        sampleX = X + o - g;
    }
    vec2 size = vec2(textureSize(frontLuma, 0));
    vec3 colour = sampleHalf(bottom, vec2(sampleX, Y), size);
    if (blend > 0.0) {
        colour = mix(colour, sampleHalf(bottom, vec2(sampleX + o, Y), size), blend);
    }
    writeOutput(pixel, colour);
}
