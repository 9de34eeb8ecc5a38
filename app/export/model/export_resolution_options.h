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

// The height an export of a source `sourceHeight` lines high is made at: the chosen height while
// it is one of that source's chips, else none (the source's own size). A height chosen for an
// earlier, taller source is kept where it is stored but neither upscales this one nor leaves the
// panel showing no choice; the panel's selection and every export path read it from here.
std::optional<int> effectiveExportHeight(std::optional<int> chosenHeight, int sourceHeight);

// The whole percentage beside the export bar: progress x 100, halves away from zero, kept in
// 0..100; a progress that is not a finite number shows 0.
int exportProgressPercent(double progress);

// "Exported <n> files to <folder>" (also for one file).
QString exportedFilesMessage(const QStringList& files, const QString& folder);

}  // namespace orvelle
