#pragma once

#include "composition/model/composition_plan.h"

namespace orvelle::testing {

// A dual-lens 360 source with every optional path set, as the plan writer and the compositor's
// reader tests both check it field by field.
inline CompositionSourceDescriptor dualLensTestSource() {
    CompositionSourceDescriptor dualLens;
    dualLens.sourceId = dualLens.clipId = "c2";
    dualLens.assetId = "a2";
    dualLens.filePath = "/m/VID_00.insv";
    dualLens.pairedLensPath = "/m/VID_10.insv";
    dualLens.proxyPath = "/m/LRV.lrv";
    dualLens.sourceKind = CompositionSourceKind::insta360DualFisheye;
    dualLens.projection = CompositionProjection::dualFisheye;
    dualLens.sourceWidth = 5760;
    dualLens.sourceHeight = 2880;
    dualLens.containerRotation = 90;
    dualLens.frameRate = 29.97;
    dualLens.sourceDurationUs = 12345678;
    dualLens.available = true;
    return dualLens;
}

}  // namespace orvelle::testing
