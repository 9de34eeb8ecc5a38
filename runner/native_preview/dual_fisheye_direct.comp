// The dual-lens view of dual_fisheye.comp drawn without its table: each pixel works out its lens
// coordinates as the table's pass would and samples them at once. For a view drawn once (a drag),
// where building the table, storing it and reading it back would cost more than the lookups.
// Drawn as fragments of two triangles a tile (dual_lens_tiles.h): the software rasteriser writes
// fragments in its tiles far faster than a compute pass's image stores, and a tile list lets each
// tile run only the lenses it needs. kTileLenses, set in a piece before this one, is what the
// list's tiles need: 0 both lenses blended, 1 the front lens alone, 2 the back lens alone. A lens
// drawn alone has the weight 1 there, so its colour is the blend's. kInterpolatedLens, set beside
// it for a lens alone, draws the list's interpolated tiles: each pixel's lens coordinate from the
// ray and the lens's scale interpolated from the tile's corners (dual_lens_tiles.h).
//
// With PROJECTION_TILE_VERTEX defined this is the vertex stage, after the shared pieces: the tiles'
// corners come in clip coordinates (with an interpolated tile's scale there), and it hands the
// fragments the two blocks of projection_common.comp as flat values of the same names.
#ifdef PROJECTION_TILE_VERTEX
layout(std140, binding = 0) uniform Uniforms {
    vec4 sizeFov;
    vec4 rotationBack;
    vec4 lens;
    vec4 globeVisible;
} uniforms;
layout(std140, binding = 1) uniform ViewBasis {
    vec4 axisXStep;
    vec4 axisYStep;
    vec4 axisZAtZero;
    vec4 yAtZeroBackRoll;
} basis;

layout(location = 0) in vec2 corner;
layout(location = 1) in float cornerScale;
// An interpolated tile's ray in its lens's frame, before its normalisation, and the lens's scale;
// the lens's texel step as a fraction of its picture, y turned to the picture's rows.
out vec4 lensRay;
flat out vec2 lensStep;

void main() {
    sizeFov = uniforms.sizeFov;
    rotationBack = uniforms.rotationBack;
    lens = uniforms.lens;
    globeVisible = uniforms.globeVisible;
    axisXStep = basis.axisXStep;
    axisYStep = basis.axisYStep;
    axisZAtZero = basis.axisZAtZero;
    yAtZeroBackRoll = basis.yAtZeroBackRoll;
    if (kInterpolatedLens) {
        bool back = kTileLenses == 2;
        vec2 position = (corner * 0.5 + 0.5) * sizeFov.xy;
        lensRay = vec4(lensFrameRay(planeRayAt(position), back), cornerScale);
        lensStep = vec2(1.0, -1.0) / vec2(back ? textureSize(backLuma, 0) : textureSize(frontLuma, 0));
    }
    gl_Position = vec4(corner, 0.0, 1.0);
}
#else
layout(location = 0) out vec4 fragmentColour;
in vec4 lensRay;
flat in vec2 lensStep;

vec3 tileColour(vec2 position) {
    if (kInterpolatedLens) {
        vec2 uv = 0.5 + lensRay.xy * (lensRay.w * inversesqrt(dot(lensRay.xyz, lensRay.xyz))) * lensStep;
        return kTileLenses == 1 ? sampleFront(uv) : sampleBack(uv);
    }
    if (kTileLenses == 0) {
        vec4 uv;
        float frontWeight;
        lensCoordinatesAt(position, uv, frontWeight);
        return blendedLenses(uv, frontWeight);
    }
    vec3 ray = turnedRayAt(position);
    vec2 uv;
    if (kTileLenses == 1) {
        return lensLookup(ray, false, vec2(textureSize(frontLuma, 0)), uv) ? sampleFront(uv) : vec3(0.0);
    }
    return lensLookup(ray, true, vec2(textureSize(backLuma, 0)), uv) ? sampleBack(uv) : vec3(0.0);
}

// A fragment's coordinate is its pixel's centre, rows counted from the texture's first, as the
// compute passes count them.
void main() {
    fragmentColour = vec4(tileColour(gl_FragCoord.xy), 1.0);
}
#endif
