/*
 * Converts the value parts of a text animation definition between JSON and C++ objects, and gives
 * each type a copy-with-changes and a hash. Reading is where the rules are applied: numbers are
 * held to a range, missing members fall back to the type's own defaults, and a beam, phase timing
 * or layout that fails its check comes back as none, so the caller sees no part instead of a
 * half-filled one. The copyWith methods check nothing, so a caller passing changes must keep to
 * the same ranges itself. toJson writes the same keys that fromJson reads, so a key renamed in one
 * must be renamed in the other. No state is shared between the methods.
 */
#include "text/model/text_ai_parts.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

// Starts from a full copy and then overrides member by member, so a member added to the class but
// not listed here silently keeps its old value.
TextAiTrack TextAiTrack::copyWith(const Changes& changes) const {
    TextAiTrack copy = *this;
    copy.prop_ = changes.prop.value_or(prop_);
    copy.expr_ = changes.expr.value_or(expr_);
    return copy;
}

TextAiTrack TextAiTrack::fromJson(const Json& object) {
    // The fallbacks come from a default-constructed object, so changing a default in the class
    // also changes what a missing member reads as.
    const TextAiTrack defaults;
    TextAiTrack track;
    track.prop_ = textMemberOr(object, "prop", defaults.prop_);
    track.expr_ = textMemberOr(object, "expr", defaults.expr_);
    return track;
}

Json TextAiTrack::toJson() const {
    Json json = Json::object();
    json["prop"] = prop_;
    json["expr"] = expr_;
    return json;
}

TextAiBeam TextAiBeam::copyWith(const Changes& changes) const {
    TextAiBeam copy = *this;
    copy.style_ = changes.style.value_or(style_);
    // The colour can itself be absent, so the change wraps an optional in an optional. No change
    // keeps the current colour, while a change holding an empty colour removes it.
    copy.color_ = changes.color.value_or(color_);
    return copy;
}

// A beam exists only with a style. A value that is not an object gives none, and so does an object
// whose style is missing, because the fallback is the empty text tested below.
std::optional<TextAiBeam> TextAiBeam::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    TextAiBeam beam;
    beam.style_ = textMemberOr(value, "style", "");
    if (beam.style_.empty()) {
        return std::nullopt;
    }
    beam.color_ = asIntOrNull(jsonMember(value, "color"));
    return beam;
}

Json TextAiBeam::toJson() const {
    Json json = Json::object();
    json["style"] = style_;
    // The key is written even without a colour, as null, which asIntOrNull reads back as no
    // colour.
    json["color"] = valueOrNull(color_);
    return json;
}

TextAiPhaseTiming TextAiPhaseTiming::copyWith(const Changes& changes) const {
    TextAiPhaseTiming copy = *this;
    copy.intervalMs_ = changes.intervalMs.value_or(intervalMs_);
    copy.transitionMs_ = changes.transitionMs.value_or(transitionMs_);
    return copy;
}

std::optional<TextAiPhaseTiming> TextAiPhaseTiming::fromJson(const Json& value) {
    const Json& mode = jsonMember(value, "mode");
    // The type test must come first, since get_ref throws when the value is not a string. The mode
    // acts as a tag: any other mode means there is no phase timing here.
    if (!mode.is_string() || mode.get_ref<const std::string&>() != kMode) {
        return std::nullopt;
    }
    const TextAiPhaseTiming defaults;
    TextAiPhaseTiming timing;
    // The range is applied before the cast, so narrowing to int loses nothing. An interval of 10
    // becomes 25, and one of 20000 becomes 10000.
    timing.intervalMs_ = static_cast<int>(clampedIntMemberOr(value, "intervalMs", defaults.intervalMs_, 25, 10000));
    timing.transitionMs_ =
        static_cast<int>(clampedIntMemberOr(value, "transitionMs", defaults.transitionMs_, 25, 3000));
    return timing;
}

Json TextAiPhaseTiming::toJson() const {
    Json json = Json::object();
    // The mode is a constant and not a member, but it has to be written, or fromJson would reject
    // the result.
    json["mode"] = kMode;
    json["intervalMs"] = intervalMs_;
    json["transitionMs"] = transitionMs_;
    return json;
}

TextAiBehavior TextAiBehavior::copyWith(const Changes& changes) const {
    TextAiBehavior copy = *this;
    copy.name_ = changes.name.value_or(name_);
    copy.intensity_ = changes.intensity.value_or(intensity_);
    copy.speed_ = changes.speed.value_or(speed_);
    copy.direction_ = changes.direction.value_or(direction_);
    return copy;
}

TextAiBehavior TextAiBehavior::fromJson(const Json& object) {
    const TextAiBehavior defaults;
    TextAiBehavior behavior;
    behavior.name_ = textMemberOr(object, "name", defaults.name_);
    behavior.intensity_ = clampedDoubleMemberOr(object, "intensity", defaults.intensity_, 0.3, 2.0);
    behavior.speed_ = clampedDoubleMemberOr(object, "speed", defaults.speed_, 0.25, 4.0);
    // Unlike the numbers above, the direction has no default to fall back on; an unmatched name
    // leaves it unset.
    behavior.direction_ = enumFromNameOrNull<TextAiDirection>(jsonMember(object, "direction"), kTextAiDirectionNames);
    return behavior;
}

Json TextAiBehavior::toJson() const {
    Json json = Json::object();
    json["name"] = name_;
    json["intensity"] = intensity_;
    json["speed"] = speed_;
    json["direction"] = enumNameOrNull(direction_, kTextAiDirectionNames);
    return json;
}

TextAiParticle TextAiParticle::copyWith(const Changes& changes) const {
    TextAiParticle copy = *this;
    copy.preset_ = changes.preset.value_or(preset_);
    copy.at_ = changes.at.value_or(at_);
    copy.color_ = changes.color.value_or(color_);
    copy.count_ = changes.count.value_or(count_);
    copy.charset_ = changes.charset.value_or(charset_);
    // As with the beam's colour, the optional members here (both colours, charset, direction and
    // seed) can be cleared by a change that holds an empty value.
    copy.secondaryColor_ = changes.secondaryColor.value_or(secondaryColor_);
    copy.size_ = changes.size.value_or(size_);
    copy.spread_ = changes.spread.value_or(spread_);
    copy.speed_ = changes.speed.value_or(speed_);
    copy.direction_ = changes.direction.value_or(direction_);
    copy.seed_ = changes.seed.value_or(seed_);
    return copy;
}

TextAiParticle TextAiParticle::fromJson(const Json& object) {
    const TextAiParticle defaults;
    TextAiParticle particle;
    particle.preset_ = textMemberOr(object, "preset", defaults.preset_);
    // An unknown name falls back to the default moment, so a particle always has one; only its
    // direction may stay unset.
    particle.at_ = enumFromName(jsonMember(object, "at"), kTextAiParticleAtNames, defaults.at_);
    particle.color_ = asIntOrNull(jsonMember(object, "color"));
    // The lower bound is 1, so a count of 0 in the JSON reads as 1 and does not switch the emitter
    // off.
    particle.count_ = static_cast<int>(clampedIntMemberOr(object, "count", defaults.count_, 1, 40));
    particle.charset_ = asTextOrNull(jsonMember(object, "charset"));
    particle.secondaryColor_ = asIntOrNull(jsonMember(object, "secondaryColor"));
    particle.size_ = clampedDoubleMemberOr(object, "size", defaults.size_, 0.25, 3.0);
    particle.spread_ = clampedDoubleMemberOr(object, "spread", defaults.spread_, 0.0, 1.0);
    particle.speed_ = clampedDoubleMemberOr(object, "speed", defaults.speed_, 0.25, 4.0);
    particle.direction_ = enumFromNameOrNull<TextAiDirection>(jsonMember(object, "direction"), kTextAiDirectionNames);
    // A missing seed stays absent and is not turned into 0, which is a valid seed. The upper bound
    // is the largest signed 32-bit value.
    particle.seed_ = clampedIntMemberOrNull(object, "seed", 0, 2147483647);
    return particle;
}

Json TextAiParticle::toJson() const {
    Json json = Json::object();
    json["preset"] = preset_;
    json["at"] = enumName(at_, kTextAiParticleAtNames);
    json["color"] = valueOrNull(color_);
    json["count"] = count_;
    json["charset"] = valueOrNull(charset_);
    json["secondaryColor"] = valueOrNull(secondaryColor_);
    json["size"] = size_;
    json["spread"] = spread_;
    json["speed"] = speed_;
    json["direction"] = enumNameOrNull(direction_, kTextAiDirectionNames);
    json["seed"] = valueOrNull(seed_);
    return json;
}

TextAiPoint TextAiPoint::copyWith(const Changes& changes) const {
    TextAiPoint copy = *this;
    copy.x_ = changes.x.value_or(x_);
    copy.y_ = changes.y.value_or(y_);
    return copy;
}

TextAiPoint TextAiPoint::fromJson(const Json& object) {
    const TextAiPoint defaults;
    TextAiPoint point;
    // Both coordinates are kept within 0 to 1, so an x of 1.4 reads as 1.0.
    point.x_ = clampedDoubleMemberOr(object, "x", defaults.x_, 0.0, 1.0);
    point.y_ = clampedDoubleMemberOr(object, "y", defaults.y_, 0.0, 1.0);
    return point;
}

Json TextAiPoint::toJson() const {
    Json json = Json::object();
    json["x"] = x_;
    json["y"] = y_;
    return json;
}

// The number of points is not checked here. A new path outside kMinPoints to kMaxPoints is
// accepted, but its JSON would be refused by fromJson.
TextAiLayout TextAiLayout::copyWith(const Changes& changes) const {
    TextAiLayout copy = *this;
    copy.path_ = changes.path.value_or(path_);
    copy.closed_ = changes.closed.value_or(closed_);
    copy.orientToPath_ = changes.orientToPath.value_or(orientToPath_);
    copy.anchor_ = changes.anchor.value_or(anchor_);
    return copy;
}

std::optional<TextAiLayout> TextAiLayout::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    TextAiLayout layout;
    // One more than allowed is enough to know the path is too long.
    layout.path_ = readJsonObjectList(jsonMember(value, "path"), TextAiPoint::fromJson, kMaxPoints + 1);
    // A path of the wrong length drops the whole layout; it is never cut to fit. With the read
    // capped at exactly kMaxPoints, an overlong path would pass this test as a shortened one.
    if (layout.path_.size() < kMinPoints || layout.path_.size() > kMaxPoints) {
        return std::nullopt;
    }
    layout.closed_ = isTrueMember(value, "closed");
    layout.orientToPath_ = isTrueMember(value, "orientToPath");
    // A layout without an anchor gets a default point, so toJson can write the anchor without a
    // null case.
    layout.anchor_ = objectMemberOrNull(value, "anchor", TextAiPoint::fromJson).value_or(TextAiPoint{});
    return layout;
}

Json TextAiLayout::toJson() const {
    // Created as an array explicitly, because a default Json is null and an empty path would
    // otherwise be written as null.
    Json points = Json::array();
    for (const auto& point : path_) {
        points.push_back(point.toJson());
    }
    Json json = Json::object();
    json["path"] = std::move(points);
    json["closed"] = closed_;
    json["orientToPath"] = orientToPath_;
    json["anchor"] = anchor_.toJson();
    return json;
}

// Equal values must hash alike, so each overload here may take in only members that equality also
// compares. A new member that tells two values apart belongs in its type's overload.
std::size_t valueHash(const TextAiTrack& track) {
    return ValueHash::of(track.prop(), track.expr());
}

std::size_t valueHash(const TextAiBeam& beam) {
    return ValueHash::of(beam.style(), beam.color());
}

// The mode is left out because it is the same constant for every timing.
std::size_t valueHash(const TextAiPhaseTiming& timing) {
    return ValueHash::of(timing.intervalMs(), timing.transitionMs());
}

std::size_t valueHash(const TextAiBehavior& behavior) {
    return ValueHash::of(behavior.name(), behavior.intensity(), behavior.speed(), behavior.direction());
}

std::size_t valueHash(const TextAiParticle& particle) {
    return ValueHash::of(particle.preset(), particle.at(), particle.color(), particle.count(), particle.charset(),
                         particle.secondaryColor(), particle.size(), particle.spread(), particle.speed(),
                         particle.direction(), particle.seed());
}

std::size_t valueHash(const TextAiPoint& point) {
    return ValueHash::of(point.x(), point.y());
}

std::size_t valueHash(const TextAiLayout& layout) {
    return ValueHash::of(layout.path(), layout.closed(), layout.orientToPath(), layout.anchor());
}

}  // namespace orvelle
