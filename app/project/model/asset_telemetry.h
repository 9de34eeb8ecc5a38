#pragma once

#include <memory>

#include "core/json.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The telemetry of one asset as a project holds it: its JSON object (read from a project file, or
// made by a GPX import on its worker), the parsed dataset itself, whose JSON object is only ever
// built by the save worker as it writes the sidecar, or both: a document read from a file comes
// with its dataset parsed on the same worker, so the UI thread never parses one. An hour of
// camera telemetry thus costs the project nothing beyond the dataset the telemetry model holds
// anyway, and taking it into the project costs the UI thread no JSON at all.
//
// Immutable and shared: copies of a project and its undo steps share one.
class AssetTelemetry {
public:
    explicit AssetTelemetry(std::shared_ptr<const Json> document) : document_(std::move(document)) {}
    explicit AssetTelemetry(std::shared_ptr<const TelemetryDataset> dataset) : dataset_(std::move(dataset)) {}
    // The document as stored, with the dataset read from it (which stays in use, unlike a second
    // reading of the document).
    AssetTelemetry(std::shared_ptr<const Json> document, std::shared_ptr<const TelemetryDataset> dataset)
        : document_(std::move(document)), dataset_(std::move(dataset)) {}

    // The JSON object, when that form is held (else null). Kept as it was read: a save writes it
    // back unchanged.
    const std::shared_ptr<const Json>& document() const { return document_; }
    // The dataset, when that form is held (else null).
    const std::shared_ptr<const TelemetryDataset>& dataset() const { return dataset_; }

    // The JSON object whichever form is held (an empty object for neither). Built anew from a
    // dataset: seconds for an hour, so for workers and tests only.
    Json toJson() const;

private:
    std::shared_ptr<const Json> document_;
    std::shared_ptr<const TelemetryDataset> dataset_;
};

}  // namespace orvelle
