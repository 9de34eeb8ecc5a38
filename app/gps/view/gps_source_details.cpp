/*
 * Shows the external GPS attached to a clip as cards of labelled lines. GpsSourceDetails picks the
 * enabled bindings, and each BindingDetails looks up its asset and dataset in the project state
 * and writes its lines. Everything is read during construction and no reference to the project,
 * clip or binding is kept, so a change in any of them needs a new widget to show.
 */
#include "gps/view/gps_source_details.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "gps/model/gps_detail_texts.h"
#include "gps/view/detail_line.h"
#include "state/model/project_state.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

QString gpsSourceDetailsText(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

BindingDetails::BindingDetails(ProjectState& projectState, const VideoClip& clip,
                               const ExternalTelemetryBinding& binding, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("bindingDetails"));
    setFrameShape(QFrame::StyledPanel);
    // Null when the project no longer has the asset. The name and kind functions are given that
    // null, and the lines below test for it.
    const GpsAsset::Ptr asset = projectState.gpsAssetById(binding.gpsAssetId);
    const auto dataset = projectState.telemetryDatasetFor(binding.gpsAssetId);
    // The overlap of the clip's and the binding's range, both in video source time. Clip 2000 to
    // 10000 and binding 5000 to 12000 give 10000 - 5000 = 5000 ms; a binding from 11000 on would
    // give -1000, which becomes 0.
    const double coveredMs = std::max(
        0.0, std::min(clip.sourceOutMs, binding.videoSourceOutMs) - std::max(clip.sourceInMs, binding.videoSourceInMs));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(2);
    auto* title = new ElidedTextLabel(gpsSourceDetailsText(gpsName(asset.get())), 2, this);
    title->setObjectName(QStringLiteral("bindingTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    // Captures by reference, which holds because it is called only within this constructor.
    const auto line = [&](const char* label, const std::string& value) {
        layout->addWidget(new DetailLine(QString::fromLatin1(label), gpsSourceDetailsText(value), this));
    };
    line("Source", gpsSourceKindLabel(asset.get()));
    line("Coverage", formatGpsDuration(coveredMs) + " of " + formatGpsDuration(clip.durationMs()));
    line("Video range", formatGpsDuration(binding.videoSourceInMs) + "-" + formatGpsDuration(binding.videoSourceOutMs));
    line("GPS range", formatGpsDuration(binding.gpsSourceInMs) + "-" + formatGpsDuration(binding.gpsSourceOutMs));
    // The range needs both ends; with just one known the line is left out.
    if (asset && asset->startEpochMs && asset->endEpochMs) {
        line("Time range", isoUtcFromEpochMs(*asset->startEpochMs) + " - " + isoUtcFromEpochMs(*asset->endEpochMs));
    }
    // The asset's own count is preferred. The dataset is counted only when there is no asset, and
    // with neither the line says 0.
    const int64_t samples = asset ? asset->sampleCount : dataset ? static_cast<int64_t>(dataset->gps()->size()) : 0;
    line("Samples", std::to_string(samples));
}

GpsSourceDetails::GpsSourceDetails(ProjectState& projectState, const VideoClip& clip, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has no parent yet: it is either deleted below when no card was added or handed to the scroll
    // area, which then owns it.
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    for (const auto& binding : *clip.externalTelemetryBindings) {
        if (binding->enabled) {
            listLayout->addWidget(new BindingDetails(projectState, clip, *binding, list));
        }
    }
    if (listLayout->isEmpty()) {
        delete list;
        layout->addWidget(new ElidedTextLabel(QString::fromLatin1(kNoExternalGpsText), 0, this));
        return;
    }
    // Keeps the cards together at the top when they do not fill the height.
    listLayout->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    layout->addWidget(scroll);
}

}  // namespace orvelle
