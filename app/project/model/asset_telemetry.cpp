/*
 * Gives telemetry as JSON, preferring the stored document to a rebuild from the dataset.
 */
#include "project/model/asset_telemetry.h"

namespace orvelle {

Json AssetTelemetry::toJson() const {
    if (document_) {
        return *document_;
    }
    return dataset_ ? dataset_->toJson() : Json::object();
}

}  // namespace orvelle
