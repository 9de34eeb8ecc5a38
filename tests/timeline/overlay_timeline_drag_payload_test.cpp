/*
 * Checks the bytes that carry an overlay from one place to the timeline during a drag. A payload
 * is encoded to JSON and read back through Qt's mime data under its own type; the overlay id is
 * required, while text, offset and size are optional. Decoding yields an empty optional for input
 * it refuses, so a caller must test the result before reading it.
 */
#include <gtest/gtest.h>

#include <QMimeData>

#include <string>

#include "timeline/model/overlay_timeline_drag_payload.h"

using namespace orvelle;

TEST(OverlayTimelineDragPayload, RoundTripsThroughItsMimeTypeOnly) {
    const std::string preset = R"({"content":"Summit","presetId":"bold","creationPresetId":"p7"})";
    OverlayTimelineDragPayload text;
    text.overlayId = "textOverlay";
    text.textData = TextOverlayData::fromJson(Json::parse(preset));
    text.offsetHint = OverlayOffset{0.1, 0.7};
    text.sizeHint = OverlaySize{0.5, 0.125};

    QMimeData mime;
    writeOverlayTimelineDragPayload(mime, text);
    const auto read = readOverlayTimelineDragPayload(mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->overlayId, "textOverlay");
    ASSERT_TRUE(read->textData);
    // The text data is compared through its JSON form, so what matters is that it would be written
    // out the same again.
    EXPECT_EQ(read->textData->toJson(), text.textData->toJson());
    EXPECT_EQ(read->offsetHint, text.offsetHint);
    EXPECT_EQ(read->sizeHint, text.sizeHint);

    // Optional parts left empty must come back empty, not as default values.
    const auto gauge = decodeOverlayTimelineDragPayload(encodeOverlayTimelineDragPayload({"airspeed", {}, {}, {}}));
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->overlayId, "airspeed");
    EXPECT_FALSE(gauge->textData || gauge->offsetHint || gauge->sizeHint);

    // Another program's drag of the same bytes under plain text is not ours.
    QMimeData plain;
    plain.setText(QString::fromUtf8(encodeOverlayTimelineDragPayload(text)));
    EXPECT_FALSE(readOverlayTimelineDragPayload(plain));
}

TEST(OverlayTimelineDragPayload, RefusesWhatDoesNotHoldUp) {
    // An id must be a known-looking name in the right case: airspeed passes above, Airspeed does
    // not. A malformed optional part refuses the whole payload instead of being dropped, and a
    // size must be finite and above zero; 1e999 is too large for a double.
    const char* refused[] = {
        "",
        "not json",
        "[]",
        R"({"overlayId":7})",
        R"({"overlayId":"Airspeed"})",
        R"({"overlayId":"../../etc"})",
        R"({"overlayId":"textOverlay","textData":"words"})",
        R"({"overlayId":"textOverlay","offsetHint":{"dx":0.1}})",
        R"({"overlayId":"textOverlay","sizeHint":{"w":"wide","h":0.2}})",
        R"({"overlayId":"textOverlay","sizeHint":{"w":1e999,"h":0.2}})",
        R"({"overlayId":"textOverlay","sizeHint":{"w":0,"h":0.2}})",
        R"({"overlayId":"textOverlay","sizeHint":{"w":0.3,"h":-0.2}})",
    };
    for (const char* bytes : refused) {
        EXPECT_FALSE(decodeOverlayTimelineDragPayload(QByteArrayView(bytes))) << bytes;
    }
    // Well-formed JSON whose padding alone has the maximum number of bytes, so the whole is over
    // the limit.
    QByteArray huge = R"({"overlayId":"textOverlay","pad":")";
    huge.append(QByteArray(kOverlayTimelineDragPayloadMaxBytes, 'x'));
    huge.append(R"("})");
    EXPECT_FALSE(decodeOverlayTimelineDragPayload(huge));
}
