// The brief reply stream, the AI media records and a dropped track's bytes from outside: the stream reader takes the
// input cut at every split point the first byte picks and refuses bad lines only with its own
// error; the media reader accepts a document or refuses it with its type error.
#include <stdexcept>

#include "ai/model/ai_audio_drag_payload.h"
#include "ai/model/ai_audio_records.h"
#include "ai/model/ai_brief_stream_reader.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const size_t cut = size == 0 ? 0 : static_cast<size_t>(data[0]) % (size + 1);
    AiBriefStreamReader reader;
    try {
        reader.feed(QByteArrayView(bytes.data(), static_cast<qsizetype>(cut)));
        reader.feed(QByteArrayView(bytes.data() + cut, static_cast<qsizetype>(size - cut)));
        reader.finish();
    } catch (const std::runtime_error&) {
    }
    if (const auto payload = AiAudioDragPayload::decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(size)))) {
        if (!(AiAudioDragPayload::decode(payload->encode())->media == payload->media)) {
            std::abort();
        }
    }
    if (const std::optional<Json> document = fuzz::jsonOf(bytes)) {
        try {
            const AiMedia media = AiMedia::fromJson(*document);
            if (!(AiMedia::fromJson(media.toJson()) == media)) {
                std::abort();
            }
        } catch (const StrictReadError&) {
        }
        try {
            AiBriefResult::fromJson(*document);
        } catch (const StrictReadError&) {
        }
    }
    return 0;
}
