// An equirectangular picture: longitude 0 at the centre, latitude +90 degrees at the top; texels
// beyond the visible picture are never sampled.
vec3 projectSource(vec3 dir) {
    float lon = atan(dir.x, dir.z);
    float lat = asin(clamp(dir.y, -1.0, 1.0));
    vec2 size = vec2(textureSize(frontLuma, 0));
    vec2 visible = vec2(source.y > 0.0 ? source.y : size.x, source.z > 0.0 ? source.z : size.y);
    vec2 scale = min(vec2(1.0), visible / max(vec2(1.0), size));
    return sampleLens(0, vec2(fract(0.5 + lon / (2.0 * kPi)) * scale.x, (0.5 - lat / kPi) * scale.y));
}
