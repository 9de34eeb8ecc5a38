#pragma once

#include <cstdint>
#include <vector>

#include "composite_reference.h"
#include "compositor/spherical_projection.h"

// The 360 projections' maths on the CPU, the oracle for the GPU shaders: the same uniforms, view
// ray, rotation, lens, equirectangular and packed EAC lookups and BT.709 conversion.

namespace orvelle::runner::testing {

// RGBA bytes of the uniforms' output size, rows top first. `back` is used only when the uniforms
// say back planes are bound, or for the packed EAC's bottom row.
std::vector<uint8_t> ReferenceProjection(SphericalProjection projection, const SphericalUniforms& uniforms,
                                         const ReferenceLayer& front, const ReferenceLayer& back);

}  // namespace orvelle::runner::testing
