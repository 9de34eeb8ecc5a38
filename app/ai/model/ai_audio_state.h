#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/model/ai_audio_media.h"
#include "ai/model/ai_audio_records.h"
#include "ai/model/ai_audio_service.h"
#include "ai/model/ai_text_service.h"

namespace orvelle {

// The AI music features' model: the user's media library, the credit balance as the AI music
// side last saw it, the one generation that may run at a time, and the local copies of tracks.
// It follows the sign-in: a sign-in loads the library once, a sign-out forgets it (the copies on
// disk stay). Local copies are named "<id>.<format>" in the library folder, and only ids and
// formats of safe characters are used, so a server value never names a file elsewhere; a copy
// is stored through a temporary sibling, so a file present there is a whole download.
// changed() after every visible change. UI thread; `signIn` and `http` outlive it.
class AiAudioState : public QObject, public AiAudioMediaDownloader {
    Q_OBJECT

public:
    static constexpr qint64 kMaxDownloadBytes = 500LL * 1024 * 1024;

    // `access` gives the sign-in's base address, token and renewal (BillingState's).
    AiAudioState(AiSignInSource& signIn, AiAudioHttp& http, AiAudioService::Access access, QString libraryFolder,
                 QObject* parent = nullptr);
    ~AiAudioState() override;

    // "ai_library/audio" under the application-data folder.
    static QString defaultLibraryFolder();

    bool isSignedIn() const;
    const std::vector<AiMedia>& media() const { return media_; }
    int creditBalance() const { return creditBalance_; }
    bool isGenerating() const { return isGenerating_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool lastGenerationRejected() const { return lastGenerationRejected_; }
    const QString& libraryFolder() const { return libraryFolder_; }
    AiAudioService& service() { return service_; }

    // Reloads the library and then the balance; stores both only when both arrived. Never fails.
    QFuture<void> refresh();
    // One generation; none when one already runs or it failed (errorMessage and
    // lastGenerationRejected tell why). Never fails.
    QFuture<std::optional<AiMedia>> generate(const Json& brief, bool hasVocals, const std::string& model,
                                             const std::string& prompt, const std::string& title);
    QFuture<AiBriefResult> finalizeBrief(const std::vector<AiBriefMessage>& messages);
    QFuture<void> streamBrief(const std::vector<AiBriefMessage>& messages,
                              std::function<bool(const std::string& piece)> piece);

    // The local copy's path, downloaded first when missing. Fails with "Download failed
    // (<status>)", "Download failed (invalid media)" (unsafe id or format, an empty file, a
    // web page for a track) or the service's and the network's errors.
    QFuture<QString> downloadMedia(const AiMedia& media);
    QFuture<std::string> downloadMedia(const AiAudioItem& item) override;
    // The public link, when the track is public and its slug is of safe characters.
    std::optional<QString> shareLink(const AiMedia& media) const;
    QFuture<void> setPublic(const std::string& id, bool isPublic);
    QFuture<void> rename(const std::string& id, const std::string& title);
    QFuture<void> deleteMedia(const std::string& id);

    // The failure's text with its first "Exception: " removed.
    static QString errorTextOf(const std::exception_ptr& failure);
    // Letters, digits, "-" and "_", 1 to 128 of them.
    static bool isSafeMediaId(const std::string& id);
    // 1 to 8 lower-case letters or digits.
    static bool isSafeMediaFormat(const std::string& format);

    void onBillingChanged();
    // Stops following the sign-in.
    void dispose();

signals:
    void changed();

private:
    void replaceMedia(const AiMedia& item);
    QFuture<void> updateAndReplace(const std::string& id, std::optional<std::string> title,
                                   std::optional<bool> isPublic);

    AiSignInSource& signIn_;
    std::function<QString()> baseUrl_;
    AiAudioService service_;
    QString libraryFolder_;
    bool wasSignedIn_ = false;
    std::vector<AiMedia> media_;
    int creditBalance_ = 0;
    bool isGenerating_ = false;
    std::optional<QString> errorMessage_;
    bool lastGenerationRejected_ = false;
    QObject context_;  // continuations end with the state
};

}  // namespace orvelle
