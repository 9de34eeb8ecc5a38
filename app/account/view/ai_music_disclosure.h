#pragma once

#include <QLabel>

namespace orvelle {

class WebPageOpener;

// The notice on AI-generated music: one wrapped line of small dim text whose "Terms" link opens
// the site's terms of AI music. UI thread; `pages` outlives the notice.
class AiMusicDisclosure : public QLabel {
    Q_OBJECT

public:
    static constexpr const char* termsPath = "/terms#ai-music";

    explicit AiMusicDisclosure(WebPageOpener& pages, QWidget* parent = nullptr);
};

}  // namespace orvelle
