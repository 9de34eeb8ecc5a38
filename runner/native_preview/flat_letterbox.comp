// A flat frame (slot 0) fitted into the output with black bars.
void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (outsideOutput(pixel)) {
        return;
    }
    vec2 size = vec2(textureSize(frontLuma, 0));
    vec2 visible = vec2(globeVisible.y > 0.0 ? globeVisible.y : size.x, globeVisible.z > 0.0 ? globeVisible.z : size.y);
    vec2 scale = visibleScale(size);
    float sourceAspect = visible.x / max(1.0, visible.y);
    float targetAspect = sizeFov.x / max(1.0, sizeFov.y);
    vec2 origin = vec2(0.0);
    vec2 extent = sizeFov.xy;
    if (sourceAspect > targetAspect) {
        extent.y = sizeFov.x / sourceAspect;
        origin.y = (sizeFov.y - extent.y) / 2.0;
    } else if (sourceAspect < targetAspect) {
        extent.x = sizeFov.y * sourceAspect;
        origin.x = (sizeFov.x - extent.x) / 2.0;
    }
    vec2 centre = vec2(pixel) + 0.5;
    if (centre.x < origin.x || centre.y < origin.y || centre.x >= origin.x + extent.x || centre.y >= origin.y + extent.y) {
        writeOutput(pixel, vec3(0.0));
        return;
    }
    writeOutput(pixel, sampleFront((centre - origin) / extent * scale));
}
