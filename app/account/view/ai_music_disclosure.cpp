/*
 * Shows the AI music notice as rich text and routes a click on its link to the page opener, which
 * receives the path in termsPath.
 */
#include "account/view/ai_music_disclosure.h"

#include "telemetry/model/telemetry_tips.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

AiMusicDisclosure::AiMusicDisclosure(WebPageOpener& pages, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("aiMusicDisclosure"));
    // Our own fixed text: the only markup is the link.
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("AI-generated music is watermarked with SynthID and subject to our "
                           "<a href=\"terms\" style=\"color: %1; text-decoration: none;\">Terms</a>.")
                .arg(QColor::fromRgba(theme::kAccent).name()));
    setWordWrap(true);
    setProperty("note", true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The href "terms" is only a token, not an address. With external links off, QLabel emits
    // linkActivated instead of trying to open it.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, [&pages] { pages.openWebPath(QString::fromLatin1(termsPath)); });
}

}  // namespace orvelle
