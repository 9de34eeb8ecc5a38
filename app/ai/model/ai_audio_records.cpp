/*
 * Reads the web service's JSON into track and brief records, and writes tracks back as JSON.
 * Reading is strict: a wrongly typed member fails the whole record, so callers see either a
 * complete record or an exception. The mood and genre lookups on a brief are lenient instead and
 * answer none.
 */
#include "ai/model/ai_audio_records.h"

#include "core/json_read.h"

namespace orvelle {

namespace {

// Called only for its exception: the value is checked and dropped.
void requireTextOrNull(const Json& object, std::string_view key) {
    strictTextOrNull(object, key);
}

std::optional<std::string> nonEmptyBriefText(const Json& brief, std::string_view key) {
    if (!brief.is_object()) {
        return std::nullopt;
    }
    std::optional<std::string> text = asTextOrNull(jsonMember(brief, key));
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

AiMedia AiMedia::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw StrictReadError("media");
    }
    AiMedia media;
    media.id = strictText(object, "id", "");
    requireTextOrNull(object, "kind");
    media.model = strictText(object, "model", "");
    media.title = strictText(object, "title", "Untitled track");
    media.prompt = strictTextOrNull(object, "prompt");
    media.format = strictText(object, "format", "mp3");
    media.durationMs = strictNumberOrNull(object, "durationMs");
    // The size is checked like the others but has no field to go to.
    strictNumberOrNull(object, "sizeBytes");
    media.hasVocals = strictFlag(object, "hasVocals", false);
    media.isPublic = strictFlag(object, "isPublic", false);
    media.shareSlug = strictTextOrNull(object, "shareSlug");
    requireTextOrNull(object, "createdAt");
    requireTextOrNull(object, "downloadUrl");
    return media;
}

// The keys that fromJson only checks are left out, and absent optionals are written as null.
// fromJson accepts both, so a written track reads back with the same fields.
Json AiMedia::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["model"] = model;
    object["title"] = title;
    object["prompt"] = prompt ? Json(*prompt) : Json();
    object["format"] = format;
    object["durationMs"] = durationMs ? Json(*durationMs) : Json();
    object["hasVocals"] = hasVocals;
    object["isPublic"] = isPublic;
    object["shareSlug"] = shareSlug ? Json(*shareSlug) : Json();
    return object;
}

AiBriefResult AiBriefResult::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw StrictReadError("result");
    }
    AiBriefResult result;
    result.title = strictText(object, "title", "Untitled track");
    result.model = strictText(object, "model", "lyria-3-clip-preview");
    result.hasVocals = strictFlag(object, "hasVocals", false);
    const Json& brief = jsonMember(object, "brief");
    // An absent or null brief becomes an empty object below, while a list, text or number is an
    // error.
    if (!brief.is_null() && !brief.is_object()) {
        throw StrictReadError("brief");
    }
    // Kept whole, with members this code does not know, because generation sends it back to the
    // server.
    result.brief = brief.is_object() ? brief : Json::object();
    result.prompt = strictText(object, "prompt", "");
    return result;
}

std::optional<std::string> AiBriefResult::mood() const {
    return nonEmptyBriefText(brief, "mood");
}

std::optional<std::string> AiBriefResult::genre() const {
    return nonEmptyBriefText(brief, "genre");
}

}  // namespace orvelle
