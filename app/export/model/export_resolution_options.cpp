/*
 * Builds the resolution chips of an export and the texts for its progress and result. The
 * effective height is looked up in the chip list built for the same source, so a height is
 * accepted by the rule that offers it.
 */
#include "export/model/export_resolution_options.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvelle {

namespace {

struct ResolutionPreset {
    int height;
    const char* label;
};

// Tallest first, since the chips keep this order.
constexpr std::array<ResolutionPreset, 6> kResolutionPresets{{
    {4320, "8K"},
    {2160, "4K"},
    {1440, "2K"},
    {1080, "1080p"},
    {720, "720p"},
    {480, "480p"},
}};

}  // namespace

std::vector<CompositeResolutionOption> resolutionOptionsFor(int sourceHeight) {
    std::vector<CompositeResolutionOption> options;
    bool sourceMatched = false;
    for (const ResolutionPreset& preset : kResolutionPresets) {
        if (preset.height > sourceHeight) {
            continue;
        }
        const QString label = QString::fromLatin1(preset.label);
        if (preset.height == sourceHeight) {
            sourceMatched = true;
            options.push_back({std::nullopt, QStringLiteral("Original (%1)").arg(label)});
        } else {
            options.push_back({preset.height, label});
        }
    }
    // A 1000-line source gets Original, 720p, 480p; a 1080-line one gets Original (1080p), 720p,
    // 480p.
    if (!sourceMatched) {
        options.insert(options.begin(), {std::nullopt, QStringLiteral("Original")});
    }
    return options;
}

std::optional<int> effectiveExportHeight(std::optional<int> chosenHeight, int sourceHeight) {
    if (!chosenHeight) {
        return std::nullopt;
    }
    const std::vector<CompositeResolutionOption> options = resolutionOptionsFor(sourceHeight);
    // The source's own chip carries no height, so 1080 chosen for a 1080-line source matches
    // nothing and gives none, which is the same size.
    const bool offered = std::any_of(options.begin(), options.end(), [&](const CompositeResolutionOption& option) {
        return option.height == chosenHeight;
    });
    return offered ? chosenHeight : std::nullopt;
}

int exportProgressPercent(double progress) {
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(progress)) {
        return 0;
    }
    return static_cast<int>(std::round(std::clamp(progress, 0.0, 1.0) * 100.0));
}

QString exportedFilesMessage(const QStringList& files, const QString& folder) {
    return QStringLiteral("Exported %1 files to %2").arg(files.size()).arg(folder);
}

}  // namespace orvelle
