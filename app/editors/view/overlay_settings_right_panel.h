#pragma once

#include <QWidget>

#include "editors/view/overlay_card_models.h"

namespace orvelle {

class OverlayCardList;
class PanelHeader;

// The "Overlay Settings" right panel: the settings card of the overlay clip selected on the
// timeline, or a hint to select one. Closing it leaves the selection as it is.
class OverlaySettingsRightPanel : public QWidget {
    Q_OBJECT

public:
    explicit OverlaySettingsRightPanel(OverlayCardModels models, QWidget* parent = nullptr);

    PanelHeader* header() const { return header_; }
    OverlayCardList* cardList() const { return cards_; }

private:
    PanelHeader* header_;
    OverlayCardList* cards_;
};

}  // namespace orvelle
