#pragma once

#include <QString>

#include <string>

namespace orvelle {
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

}  // namespace orvelle::testing
