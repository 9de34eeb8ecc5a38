#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvelle {

// One resolution chip of the export panel: the export height in lines, or none for the source's
// own size.
struct CompositeResolutionOption {
    std::optional<int> height;
    QString label;

    bool operator==(const CompositeResolutionOption&) const = default;
};

// The chips for a source `sourceHeight` lines high: the presets 8K..480p not taller than the
// source, the one of the source's own height shown as "Original (<label>)" with no height; when
// none matches, a plain "Original" first.
std::vector<CompositeResolutionOption> resolutionOptionsFor(int sourceHeight);

// The whole percentage beside the export bar: progress x 100, halves away from zero, kept in
// 0..100; a progress that is not a finite number shows 0.
int exportProgressPercent(double progress);

// "Exported <n> files to <folder>" (also for one file).
QString exportedFilesMessage(const QStringList& files, const QString& folder);

}  // namespace orvelle
