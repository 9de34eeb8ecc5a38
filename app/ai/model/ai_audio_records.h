#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace orvelle {

// One generated track of the user's AI media library, as the web service lists it.
struct AiMedia {
    std::string id;
    std::string model;
    std::string title = "Untitled track";
    std::optional<std::string> prompt;
    std::string format = "mp3";  // the file's extension, without a dot
    std::optional<int64_t> durationMs;
    bool hasVocals = false;
    bool isPublic = false;
    std::optional<std::string> shareSlug;

    // Absent or null keys take the defaults; a value of the wrong kind (also in the keys that are
    // only checked: kind, sizeBytes, createdAt, downloadUrl) throws StrictReadError. Numbers
    // truncate toward zero.
    static AiMedia fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const AiMedia&) const = default;
};

// One turn of the brief conversation: role "user" or "assistant".
struct AiBriefMessage {
    std::string role;
    std::string content;

    Json toJson() const { return Json{{"role", role}, {"content", content}}; }
    bool operator==(const AiBriefMessage&) const = default;
};

// The finalised brief: what the server proposes to generate. `brief` is passed back unchanged.
struct AiBriefResult {
    std::string title = "Untitled track";
    std::string model = "lyria-3-clip-preview";
    bool hasVocals = false;
    Json brief = Json::object();
    std::string prompt;

    // Throws StrictReadError for a value of the wrong kind.
    static AiBriefResult fromJson(const Json& object);

    // The brief's `mood` and `genre` when they are non-empty texts.
    std::optional<std::string> mood() const;
    std::optional<std::string> genre() const;
};

// The answer of a generation.
struct AiGenerationResult {
    std::string jobId;
    AiMedia media;
};

}  // namespace orvelle
