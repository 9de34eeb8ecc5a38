/*
 * Builds the ready-made text overlays on first use and hands out one shared list. Small helpers
 * produce JSON fragments for style, phases, particles and behaviors, the rows combine them, and
 * makePreset merges a row into one document that TextOverlayData::fromJson reads. Fragments that
 * need keys beyond the helpers' parameters are completed before the rows are written. Row order
 * carries through to the finished list.
 */
#include "editors/model/text_creation_presets.h"

#include "core/json.h"

namespace orvelle {

namespace {

// Centred across the frame: 0.18 on the left, 0.64 of width and 0.18 left over on the right.
constexpr TextOverlayPlacementHint kTitlePlacement{{0.18, 0.38}, {0.64, 0.22}};
// The box ends at 0.72 + 0.18 = 0.90 of the height, which leaves a tenth of the frame below it.
constexpr TextOverlayPlacementHint kLowerThirdPlacement{{0.08, 0.72}, {0.56, 0.18}};

// Holds only the keys that the phases have in common; order, falloff and beam are added to the
// returned object by the rows that want them.
Json presetPhase(const char* preset, int durationMs, const char* unit) {
    return Json{{"preset", preset}, {"durationMs", durationMs}, {"unit", unit}};
}

// The color is 64 bits wide because a value such as 0xCC0F172A does not fit in a signed 32-bit
// int.
Json presetPlate(int64_t color, const char* shape, bool fillCanvas = false, double paddingEm = 0.35) {
    Json plate{{"color", color}, {"paddingEm", paddingEm}, {"cornerRadiusEm", 0.3}, {"shape", shape}};
    // The key is written only when true, so for other plates its absence is left to the project
    // reader.
    if (fillCanvas) {
        plate["fillCanvas"] = true;
    }
    return plate;
}

// Size, spread and speed are the same for all presets here. A particle with its own color gets
// that key afterwards, as heartParticle does.
Json presetParticle(const char* preset, const char* at, int count) {
    return Json{{"preset", preset}, {"at", at}, {"count", count}, {"size", 1.0}, {"spread", 0.5}, {"speed", 1.0}};
}

Json presetBehavior(const char* name, double intensity) {
    return Json{{"name", name}, {"intensity", intensity}, {"speed", 1.0}};
}

using PresetStyleExtras = std::vector<std::pair<std::string, Json>>;

// A complete plain style, white with no stroke, on which a preset states only its differences.
Json presetStyle(const char* font, int weight, const char* align, const PresetStyleExtras& extra = {}) {
    Json style{{"fontFamily", font},
               {"fontSizeFrac", 0.07},
               {"fontWeightIndex", weight},
               {"italic", false},
               {"letterSpacingEm", 0.0},
               {"lineHeight", 1.2},
               {"align", align},
               {"fillColor", 0xFFFFFFFFLL},
               {"strokeWidthEm", 0.0},
               {"strokeColor", 0xFF000000LL}};
    for (const auto& [key, value] : extra) {
        // Assignment can replace a base key as well as add one: hookHeadline's fontSizeFrac of 0.1
        // takes the place of 0.07, while accentColor is new.
        style[key] = value;
    }
    return style;
}

// The rows below are brace lists, so they depend on the order of these fields. In and out sit next
// to each other with the same type, and swapping them would still compile.
struct PresetRow {
    const char* id;
    const char* label;
    const char* content;
    Json style;
    Json in;
    Json out;
    Json extras;  // particles, behaviors, layout
    TextOverlayPlacementHint placement;
};

// Takes the row by value because its JSON parts are moved out; the text pointers stay usable for
// the final return.
TextCreationPreset makePreset(PresetRow row) {
    Json anim{{"in", std::move(row.in)}, {"out", std::move(row.out)}};
    // Extras land beside the two phases, so their top-level keys must not be named in or out, or
    // they would replace a phase. An empty object adds nothing.
    for (auto& [key, value] : row.extras.items()) {
        anim[key] = value;
    }
    // Read through the project reader: the one place that turns these names into values, and the
    // only way to set the preset id that a text overlay keeps for life.
    const Json data{{"content", row.content},
                    {"style", std::move(row.style)},
                    {"aiAnim", std::move(anim)},
                    {"aiSpecVersion", 1},
                    {"creationPresetId", row.id}};
    // The same id goes into the preset and, through creationPresetId, into the data, so the two
    // cannot differ.
    return TextCreationPreset{row.id, row.label, TextOverlayData::fromJson(data), row.placement};
}

std::vector<TextCreationPreset> buildTextCreationPresets() {
    const Json none = Json::object();
    // Wraps even a single particle in an array, giving the keyed object that makePreset merges
    // into the animation.
    const auto particles = [](const std::vector<Json>& list) {
        Json array = Json::array();
        for (const Json& particle : list) {
            array.push_back(particle);
        }
        return Json{{"particles", array}};
    };
    const auto behavior = [](const char* name, double intensity) {
        Json array = Json::array();
        array.push_back(presetBehavior(name, intensity));
        return Json{{"behaviors", array}};
    };
    Json heartParticle = presetParticle("heartFloat", "loop", 12);
    heartParticle["color"] = 0xFFFB7185LL;
    Json routeDots = presetParticle("routeDots", "loop", 10);
    routeDots["color"] = 0xFF38BDF8LL;
    Json planeTrail = presetParticle("planeTrail", "loop", 3);
    planeTrail["color"] = 0xFFFFFFFFLL;
    // The particles are copied here, so a later change to routeDots or planeTrail would not reach
    // the flight preset. The layout is added to this same object further down.
    Json flightExtras = particles({routeDots, planeTrail});
    // Four points from x 0.08 to x 0.92, with the smallest y, 0.28, at the third. The path stays
    // open, so the last point is not joined to the first.
    Json path = Json::array();
    for (const auto& [x, y] :
         {std::pair{0.08, 0.68}, std::pair{0.32, 0.34}, std::pair{0.68, 0.28}, std::pair{0.92, 0.62}}) {
        path.push_back(Json{{"x", x}, {"y", y}});
    }
    Json layout = Json::object();
    layout["path"] = path;
    layout["closed"] = false;
    layout["orientToPath"] = true;
    layout["anchor"] = Json{{"x", 0.5}, {"y", 0.5}};
    flightExtras["layout"] = layout;
    Json punchCenter = presetPhase("wordPunchIn", 500, "word");
    punchCenter["order"] = "centerOut";
    // A copy, so the smooth falloff belongs to the hook headline alone and kineticPop still uses
    // punchCenter without it.
    Json hookIn = punchCenter;
    hookIn["falloff"] = "smooth";
    Json typeOn = presetPhase("typeOnIn", 1200, "char");
    typeOn["beam"] = Json{{"style", "caret"}};

    // An id is written into the overlays made from its preset, so a renamed one would no longer
    // match those that already carry the old id.
    std::vector<PresetRow> rows;
    rows.push_back(
        {"simpleTitle", "Simple Title", "Your Title",
         presetStyle(
             "inter", 700, "center",
             {{"shadow", Json{{"color", 0xB3000000LL}, {"blurEm", 0.08}, {"offsetXEm", 0.03}, {"offsetYEm", 0.05}}}}),
         presetPhase("riseIn", 700, "block"), presetPhase("sinkOut", 650, "block"), none, kTitlePlacement});
    // The line break in the sample text gives the line unit two pieces to animate, Name and then
    // Role.
    rows.push_back({"cleanLowerThird", "Lower Third", "Name\nRole",
                    presetStyle("inter", 600, "left", {{"background", presetPlate(0xCC0F172ALL, "lowerThird", true)}}),
                    presetPhase("maskRiseIn", 650, "line"), presetPhase("lineFadeOut", 600, "line"), none,
                    kLowerThirdPlacement});
    rows.push_back({"locationTag", "Location Tag", "Yosemite, CA",
                    presetStyle("montserrat", 700, "center",
                                {{"background", presetPlate(0x8C0F172ALL, "tag")}, {"accentColor", 0xFF34D399LL}}),
                    presetPhase("fadeIn", 500, "block"), presetPhase("fadeOut", 500, "block"),
                    particles({presetParticle("locationPinPulse", "loop", 4)}), kLowerThirdPlacement});
    rows.push_back({"chapterTitle", "Chapter Title", "Chapter 01",
                    presetStyle("montserrat", 400, "center", {{"letterSpacingEm", Json(0.28)}}),
                    presetPhase("lineFadeIn", 1000, "line"), presetPhase("trackingOut", 900, "block"), none,
                    kTitlePlacement});
    // The underline comes from two places that belong together: the plate's shape and the
    // underlineDraw behavior.
    rows.push_back({"quoteReveal", "Quote Reveal", "Make it count",
                    presetStyle("playfairDisplay", 700, "center",
                                {{"italic", Json(true)}, {"background", presetPlate(0xAAEAB308LL, "underline")}}),
                    presetPhase("lineFadeIn", 900, "line"), presetPhase("fadeOut", 500, "block"),
                    behavior("underlineDraw", 0.5), kTitlePlacement});
    rows.push_back({"tutorialCallout", "Callout", "Check this setting",
                    presetStyle("inter", 600, "left",
                                {{"background", presetPlate(0xDD0F172ALL, "callout")}, {"accentColor", 0xFF22D3EELL}}),
                    presetPhase("maskRiseIn", 500, "block"), presetPhase("fadeOut", 500, "block"),
                    particles({presetParticle("arrowPulse", "loop", 3)}), kLowerThirdPlacement});
    // The base stroke width is 0, so the outline appears only because this row sets 0.05; its
    // color is still the base style's.
    rows.push_back({"hookHeadline", "Hook Headline", "Watch this",
                    presetStyle("anton", 600, "center", {{"fontSizeFrac", 0.1}, {"strokeWidthEm", 0.05}}), hookIn,
                    presetPhase("fadeOut", 500, "block"), behavior("impactShake", 0.45), kTitlePlacement});
    rows.push_back({"typewriterCursor", "Typewriter", "New mission",
                    presetStyle("jetbrainsMono", 600, "center", {{"accentColor", 0xFF22D3EELL}}), typeOn,
                    presetPhase("typeOffOut", 800, "char"), behavior("caretBlink", 1.0), kTitlePlacement});
    rows.push_back({"kineticPop", "Kinetic Pop", "Let\u2019s go",
                    presetStyle("poppins", 900, "center", {{"fillColor", 0xFFF472B6LL}, {"accentColor", 0xFFFACC15LL}}),
                    punchCenter, presetPhase("popOut", 500, "block"), behavior("rubberBounce", 0.6), kTitlePlacement});
    rows.push_back(
        {"rollingUpdate", "Rolling Update", "Update incoming",
         presetStyle("oswald", 600, "center", {{"background", presetPlate(0x8C0F172ALL, "lowerThird", true)}}),
         presetPhase("rollIn", 500, "word"), presetPhase("rollOut", 500, "word"), none, kLowerThirdPlacement});
    rows.push_back(
        {"neonSignal", "Neon Signal", "Night Flight",
         presetStyle("russoOne", 600, "center",
                     {{"fillColor", 0xFFB9F8FFLL}, {"glow", Json{{"color", 0xFF22D3EELL}, {"radiusEm", 0.25}}}}),
         presetPhase("glowBloomIn", 500, "block"), presetPhase("glowFadeOut", 500, "block"),
         behavior("glowBreathe", 1.0), kTitlePlacement});
    // The loose particles use inEnd rather than loop, unlike those of the location tag and the
    // callout.
    rows.push_back({"comicBurst", "Comic Burst", "LET\u2019S GO!",
                    presetStyle("bangers", 600, "center",
                                {{"fontSizeFrac", 0.1},
                                 {"fillColor", 0xFFFDE047LL},
                                 {"strokeWidthEm", 0.06},
                                 {"background", presetPlate(0xFFE11D48LL, "burst")}}),
                    presetPhase("wordPunchIn", 500, "word"), presetPhase("popOut", 500, "block"),
                    particles({presetParticle("exclamationBurst", "inEnd", 16)}), kTitlePlacement});
    rows.push_back({"heartFloat", "Heart Float", "Best Day Ever",
                    presetStyle("pacifico", 600, "center",
                                {{"fillColor", 0xFFFFE4E6LL},
                                 {"glow", Json{{"color", 0xFFFB7185LL}, {"radiusEm", 0.18}}},
                                 {"accentColor", 0xFFFB7185LL}}),
                    presetPhase("riseIn", 500, "block"), presetPhase("fadeOut", 500, "block"),
                    particles({heartParticle, presetParticle("heartBurst", "inEnd", 14)}), kTitlePlacement});
    rows.push_back(
        {"flightPath", "Flight Path", "Above the Clouds",
         presetStyle("montserrat", 700, "center",
                     {{"glow", Json{{"color", 0xFF38BDF8LL}, {"radiusEm", 0.14}}}, {"accentColor", 0xFF38BDF8LL}}),
         presetPhase("gradientWipeIn", 500, "block"), presetPhase("fadeOut", 500, "block"), flightExtras,
         kTitlePlacement});
    // The false only fills the fillCanvas position so that the padding after it can be raised from
    // 0.35 to 0.55.
    rows.push_back(
        {"endCard", "End Card", "Thanks for watching",
         presetStyle("inter", 700, "center", {{"background", presetPlate(0xB30F172ALL, "rect", false, 0.55)}}),
         presetPhase("blurFadeIn", 900, "block"), presetPhase("glowFadeOut", 900, "block"),
         behavior("breatheSoft", 0.45), kTitlePlacement});

    std::vector<TextCreationPreset> presets;
    presets.reserve(rows.size());
    for (PresetRow& row : rows) {
        // The rows are local and not read again, so their JSON is moved rather than copied.
        presets.push_back(makePreset(std::move(row)));
    }
    return presets;
}

}  // namespace

const std::vector<TextCreationPreset>& textCreationPresets() {
    // A function-local static is initialised once even when several threads make the first call,
    // and references to it stay valid until the program ends.
    static const std::vector<TextCreationPreset> presets = buildTextCreationPresets();
    return presets;
}

}  // namespace orvelle
