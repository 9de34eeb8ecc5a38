#include "audio_panels/view/no_audio_selection.h"

namespace orvelle {

NoAudioSelection::NoAudioSelection(QWidget* parent)
    : QLabel(QStringLiteral("Select an audio track or clip on the timeline to edit volume, fades, and trim."), parent) {
    setObjectName(QStringLiteral("no-audio-selection"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(24, 24, 24, 24);
    setStyleSheet(QStringLiteral("color: #94A3B8;"));
}

}  // namespace orvelle
