#include "audio_panels/view/no_audio_selection.h"

namespace orvelle {

NoAudioSelection::NoAudioSelection(QWidget* parent)
    : QLabel(QStringLiteral("Select an audio track or clip on the timeline to edit volume, fades, and trim."), parent) {
    setObjectName(QStringLiteral("no-audio-selection"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // The space around is the style's padding: a style sheet resets a label's own contents margins.
    setStyleSheet(QStringLiteral("color: #94A3B8; padding: 24px;"));
}

}  // namespace orvelle
