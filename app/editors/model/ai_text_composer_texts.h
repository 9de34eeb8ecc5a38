#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

#include "ai/model/ai_text_design.h"

namespace orvelle {

// The display name of a model id the service reports; an unknown id is shown as it is.
QString friendlyModelName(const std::string& modelId);

// The example shown in the empty refinement field, built from the first three words of the brief
// that are not stop words: "Try: “Push the … further with stronger motion and contrast.”".
QString refinementHint(const QString& brief);

// Why some designs of a generation are missing: how many arrived, how many failed, the models that
// failed and one reason for all of them.
QString draftFailureSummary(std::size_t draftCount, const std::vector<AiTextFailure>& failures);

}  // namespace orvelle
