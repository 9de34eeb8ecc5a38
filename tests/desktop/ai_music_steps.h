#pragma once

#include <QString>

#include <string>

#include "desktop/x_session.h"

namespace orvelle {
class AccountPanel;
class AiAudioPanel;
class AiGradientButton;
}  // namespace orvelle

namespace orvelle::testing {

class ServedStudio;
class TestHttpServer;

// A brief typed into the music pane's field and sent with Enter, on the real screen (once the
// field shows its focus) and in the twin; done when the program has sent it with `token` and the
// twin's Generate card shows. `generate` is then the twin's Generate button. Asserts: call under
// ASSERT_NO_FATAL_FAILURE.
void sendBriefUntilGenerateCard(ServedStudio& studio, const TestHttpServer& service, const std::string& token,
                                AiAudioPanel* pane, const QString& brief, AiGradientButton*& generate);

// The header's avatar clicked on the real screen and in the twin, the music pane `pane` open: the
// Account panel opens beside it. `settled` is the studio's window once the screen is still; the
// twin takes its size and both of its side slots slide all the way open (each asks for its pane's
// width and takes what the window has room for). Asserts.
void openAccountBesideMusicPane(ServedStudio& studio, AiAudioPanel* pane, AccountPanel*& account,
                                ShownWindow& settled);

}  // namespace orvelle::testing
