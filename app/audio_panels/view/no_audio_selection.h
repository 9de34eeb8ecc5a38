#pragma once

#include <QLabel>

namespace orvelle {

// The audio panel's hint while no audio clip or track is selected.
class NoAudioSelection : public QLabel {
    Q_OBJECT

public:
    explicit NoAudioSelection(QWidget* parent = nullptr);
};

}  // namespace orvelle
