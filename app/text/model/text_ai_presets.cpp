/*
 * Turns a requested preset name into one that an in or out phase can play. Two fixed name tables
 * hold what each side accepts, and both public resolvers pass their own table and fallback to one
 * shared template. The answer is thus a name from the matching table or that side's plain fade,
 * and an unknown name is never reported as an error.
 */
#include "text/model/text_ai_presets.h"

#include <algorithm>

namespace orvelle {

// The array size is part of the declared type, so adding a name means changing the count here and
// in the header together.
const std::array<std::string_view, 45> inPresetNames = {
    "burnIn",      "smokeIn",       "splashIn",       "freezeIn",      "electricIn",     "condenseIn",   "decodeIn",
    "glitchIn",    "laserEtchIn",   "drawOnIn",       "gravityDropIn", "slamIn",         "swingIn",      "flipIn",
    "flipYIn",     "spinIn",        "popIn",          "bounceIn",      "riseIn",         "stampIn",      "slideIn",
    "wipeIn",      "shineWipeIn",   "irisIn",         "blindsIn",      "splitIn",        "fadeIn",       "dissolveIn",
    "blurFadeIn",  "flickerIn",     "glowBloomIn",    "trackingIn",    "unfurlIn",       "pushIn",       "typeOnIn",
    "maskRiseIn",  "rollIn",        "zoomBlurIn",     "motionBlurIn",  "gradientWipeIn", "centerWipeIn", "lineFadeIn",
    "wordPunchIn", "wordSwapPopIn", "pixelResolveIn",
};

// Not a mirror of the in list: the two differ in length and many effects exist on one side only,
// so a name cannot be turned into its counterpart by swapping the suffix.
const std::array<std::string_view, 39> outPresetNames = {
    "burnAway",    "smokeOut",     "dripOut",          "meltOut",       "shatterOut",      "evaporateOut",
    "electricOut", "encodeOut",    "glitchOut",        "eraseOut",      "launchOut",       "yankOut",
    "swingOut",    "flipOut",      "flipYOut",         "spinOut",       "popOut",          "sinkOut",
    "slideOut",    "wipeOut",      "irisOut",          "splitOut",      "fadeOut",         "dissolveOut",
    "blurFadeOut", "flickerOut",   "glowFadeOut",      "trackingOut",   "curlOut",         "typeOffOut",
    "maskSinkOut", "rollOut",      "zoomBlurOut",      "motionBlurOut", "gradientWipeOut", "centerWipeOut",
    "lineFadeOut", "wordPunchOut", "pixelDissolveOut",
};

namespace {

// `Count` is deduced from the table, which lets one body serve both lengths. The result owns its
// characters and does not depend on the lifetime of `name`.
template <std::size_t Count>
std::string resolvePreset(const std::optional<std::string>& name, const std::array<std::string_view, Count>& names,
                          std::string_view fallback) {
    // The optional is tested first because dereferencing an empty one is undefined.
    if (name && std::find(names.begin(), names.end(), *name) != names.end()) {
        return *name;
    }
    return std::string(fallback);
}

}  // namespace

std::string resolveInPreset(const std::optional<std::string>& name) {
    return resolvePreset(name, inPresetNames, "fadeIn");
}

std::string resolveOutPreset(const std::optional<std::string>& name) {
    return resolvePreset(name, outPresetNames, "fadeOut");
}

}  // namespace orvelle
