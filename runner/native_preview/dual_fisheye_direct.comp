// The dual-lens view of dual_fisheye.comp drawn without its table: each pixel works out its lens
// coordinates as the table's pass would and samples them at once. For a view drawn once (a drag),
// where building the table, storing it and reading it back would cost more than the lookups.
void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (outsideOutput(pixel)) {
        return;
    }
    vec4 uv;
    float frontWeight;
    lensCoordinatesAt(vec2(pixel) + 0.5, uv, frontWeight);
    writeOutput(pixel, blendedLenses(uv, frontWeight));
}
