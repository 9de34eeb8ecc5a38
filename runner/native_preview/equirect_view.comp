// A perspective or globe view of a stitched equirectangular frame (slot 0).
void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (outsideOutput(pixel)) {
        return;
    }
    vec3 ray = turnedRay(pixel);
    float longitude = atan(ray.x, ray.z);
    float latitude = asin(clamp(ray.y, -1.0, 1.0));
    vec2 scale = visibleScale(vec2(textureSize(frontLuma, 0)));
    vec2 uv = vec2(fract(0.5 + longitude / (2.0 * kPi)) * scale.x, (0.5 - latitude / kPi) * scale.y);
    writeOutput(pixel, sampleFront(uv));
}
