#pragma once

#include <QFuture>

#include <optional>
#include <string>

namespace orvelle {

// One item of the AI audio library as the timeline takes it when it is dropped there.
struct AiAudioItem {
    std::string mediaId;
    std::string title;
    std::optional<std::string> model;
    std::optional<std::string> prompt;
    // The file's extension, for an item the library no longer lists.
    std::string format = "mp3";
};

// Gives the local file of an AI audio item, downloading it when it is missing. The AI audio
// state implements it; until one is registered no AI audio drop is accepted. UI thread only.
class AiAudioMediaDownloader {
public:
    virtual ~AiAudioMediaDownloader() = default;

    // The local path; a failed future carries the error whose text the user sees.
    virtual QFuture<std::string> downloadMedia(const AiAudioItem& item) = 0;
};

}  // namespace orvelle
