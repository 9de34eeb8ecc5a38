#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

#include "editors/view/editor_controls.h"
#include "overlays/model/overlay_catalog.h"

namespace orvelle {

// The choice of the telemetry a clip's overlay draws on: "Overlay span" or "Full recording",
// under a caption with an explaining tooltip. Shows the value its owner sets; choosing a segment
// calls the callback with that range. Without a callback the segments are disabled.
class DataRangeSelector : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(OverlayDataRange)>;

    DataRangeSelector(const QString& label, OverlayDataRange value, OnChanged onChanged, QWidget* parent = nullptr);

    void setValue(OverlayDataRange value);
    void setOnChanged(OnChanged onChanged);
    SegmentedControl* segments() const { return segments_; }
    QLabel* infoIcon() const { return info_; }

    // The info icon's tooltip (rich text).
    static QString toolTipText();

private:
    QLabel* info_;
    SegmentedControl* segments_;
    OnChanged onChanged_;
};

}  // namespace orvelle
