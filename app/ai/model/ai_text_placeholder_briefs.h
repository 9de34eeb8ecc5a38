#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace orvelle {

// The example briefs the AI text composer shows as the hint of its empty description field.
const QStringList& aiTextExampleBriefs();

// Whether an example brief may be picked: every brief passes unless it equals `excluding` exactly.
bool aiTextBriefPasses(const QString& brief, const std::optional<QString>& excluding);

// One example brief, drawn uniformly with the system's secure random source among those that pass
// (so a fresh session's hint always differs from the one shown before).
QString aiTextPlaceholderBriefs(const std::optional<QString>& excluding = std::nullopt);

}  // namespace orvelle
