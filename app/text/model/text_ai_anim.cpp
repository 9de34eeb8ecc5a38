/*
 * Copies, reads, writes and hashes the values that describe a text animation: an in phase, an out
 * phase, an optional loop, and the particles, behaviors and layout around them. TextAiAnim passes
 * its parts on to the fromJson() and toJson() of their own types, and the three valueHash()
 * overloads follow the same structure. The field lists are kept by hand, so a new field needs its
 * line in copyWith(), fromJson(), toJson() and valueHash(), or it gets lost on one of these ways.
 */
#include "text/model/text_ai_anim.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {
namespace {

// The largest signed 32-bit value, 2^31 - 1, used as the upper bound for seeds of phases and loops
// alike.
constexpr int64_t kMaxSeed = 2147483647;

// Phases and loops store their tracks under the same key and share one limit, so both read them
// here.
std::vector<TextAiTrack> readTracks(const Json& object) {
    return readJsonObjectList(jsonMember(object, "props"), TextAiTrack::fromJson, TextAiAnim::kMaxTracks);
}

template <typename Record>
Json textAiAnimListToJson(const std::vector<Record>& records) {
    // Starting from an array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const auto& record : records) {
        list.push_back(record.toJson());
    }
    return list;
}

}  // namespace

// All other fields keep the defaults of a new phase.
TextAiPhase TextAiPhase::withPreset(std::string preset) {
    TextAiPhase phase;
    phase.preset_ = std::move(preset);
    return phase;
}

// An absent change keeps the current value. For fields that can be empty, such as beam_, a change
// that is present but holds nothing clears the field. Values are taken as given; the ranges used
// in fromJson() are not applied here.
TextAiPhase TextAiPhase::copyWith(const Changes& changes) const {
    TextAiPhase copy = *this;
    copy.durationMs_ = changes.durationMs.value_or(durationMs_);
    copy.unit_ = changes.unit.value_or(unit_);
    copy.props_ = changes.props.value_or(props_);
    copy.preset_ = changes.preset.value_or(preset_);
    copy.stagger_ = changes.stagger.value_or(stagger_);
    copy.direction_ = changes.direction.value_or(direction_);
    copy.beam_ = changes.beam.value_or(beam_);
    copy.order_ = changes.order.value_or(order_);
    copy.seed_ = changes.seed.value_or(seed_);
    copy.falloff_ = changes.falloff.value_or(falloff_);
    copy.timing_ = changes.timing.value_or(timing_);
    return copy;
}

TextAiPhase TextAiPhase::fromJson(const Json& object, const std::string& defaultPreset) {
    // Fallbacks are read from a default-constructed phase, so the defaults are stated once, in the
    // class, and cannot drift apart from the reader.
    const TextAiPhase defaults;
    TextAiPhase phase;
    phase.durationMs_ = static_cast<int>(
        clampedIntMemberOr(object, "durationMs", defaults.durationMs_, kMinDurationMs, kMaxDurationMs));
    phase.unit_ = enumFromName(jsonMember(object, "unit"), kTextAiUnitNames, defaults.unit_);
    phase.props_ = readTracks(object);
    // The presence of the key decides, not its value: toJson() writes a phase without a preset as
    // null, and reading that back must not bring in defaultPreset.
    phase.preset_ = object.contains("preset") ? asTextOrNull(jsonMember(object, "preset")) : defaultPreset;
    phase.stagger_ = clampedDoubleMemberOrNull(object, "stagger", 0.0, kMaxStagger);
    phase.direction_ = enumFromNameOrNull<TextAiDirection>(jsonMember(object, "direction"), kTextAiDirectionNames);
    phase.beam_ = TextAiBeam::fromJson(jsonMember(object, "beam"));
    phase.order_ = enumFromName(jsonMember(object, "order"), kTextAiOrderNames, defaults.order_);
    phase.seed_ = clampedIntMemberOrNull(object, "seed", 0, kMaxSeed);
    phase.falloff_ = enumFromNameOrNull<TextAiFalloff>(jsonMember(object, "falloff"), kTextAiFalloffNames);
    phase.timing_ = TextAiPhaseTiming::fromJson(jsonMember(object, "timing"));
    return phase;
}

// Every key is written, with null for an empty field. For the preset this matters, since
// fromJson() treats a missing key differently from null.
Json TextAiPhase::toJson() const {
    Json json = Json::object();
    json["durationMs"] = durationMs_;
    json["unit"] = enumName(unit_, kTextAiUnitNames);
    json["props"] = textAiAnimListToJson(props_);
    json["preset"] = valueOrNull(preset_);
    json["stagger"] = valueOrNull(stagger_);
    json["direction"] = enumNameOrNull(direction_, kTextAiDirectionNames);
    json["beam"] = beam_ ? beam_->toJson() : Json(nullptr);
    json["order"] = enumName(order_, kTextAiOrderNames);
    json["seed"] = valueOrNull(seed_);
    json["falloff"] = enumNameOrNull(falloff_, kTextAiFalloffNames);
    json["timing"] = timing_ ? timing_->toJson() : Json(nullptr);
    return json;
}

// Follows the same rule as for phases: an absent change keeps the field, a present one replaces
// it, even with nothing.
TextAiLoop TextAiLoop::copyWith(const Changes& changes) const {
    TextAiLoop copy = *this;
    copy.periodMs_ = changes.periodMs.value_or(periodMs_);
    copy.unit_ = changes.unit.value_or(unit_);
    copy.props_ = changes.props.value_or(props_);
    copy.order_ = changes.order.value_or(order_);
    copy.seed_ = changes.seed.value_or(seed_);
    copy.falloff_ = changes.falloff.value_or(falloff_);
    copy.loopMode_ = changes.loopMode.value_or(loopMode_);
    return copy;
}

TextAiLoop TextAiLoop::fromJson(const Json& object) {
    const TextAiLoop defaults;
    TextAiLoop loop;
    // The period is held to 600 to 5000, so the cast to int cannot lose anything.
    loop.periodMs_ = static_cast<int>(clampedIntMemberOr(object, "periodMs", defaults.periodMs_, 600, 5000));
    loop.unit_ = enumFromName(jsonMember(object, "unit"), kTextAiUnitNames, defaults.unit_);
    loop.props_ = readTracks(object);
    loop.order_ = enumFromName(jsonMember(object, "order"), kTextAiOrderNames, defaults.order_);
    loop.seed_ = clampedIntMemberOrNull(object, "seed", 0, kMaxSeed);
    loop.falloff_ = enumFromNameOrNull<TextAiFalloff>(jsonMember(object, "falloff"), kTextAiFalloffNames);
    loop.loopMode_ = enumFromName(jsonMember(object, "loopMode"), kTextAiLoopModeNames, defaults.loopMode_);
    return loop;
}

Json TextAiLoop::toJson() const {
    Json json = Json::object();
    json["periodMs"] = periodMs_;
    json["unit"] = enumName(unit_, kTextAiUnitNames);
    json["props"] = textAiAnimListToJson(props_);
    json["order"] = enumName(order_, kTextAiOrderNames);
    json["seed"] = valueOrNull(seed_);
    json["falloff"] = enumNameOrNull(falloff_, kTextAiFalloffNames);
    json["loopMode"] = enumName(loopMode_, kTextAiLoopModeNames);
    return json;
}

// Works on a new shared object, so holders of the current animation go on seeing it unchanged. As
// loop_ and layout_ can be empty, a change holding nothing removes them.
TextAiAnim::Ptr TextAiAnim::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<TextAiAnim>(*this);
    copy->in_ = changes.in.value_or(in_);
    copy->out_ = changes.out.value_or(out_);
    copy->loop_ = changes.loop.value_or(loop_);
    copy->scrambleSet_ = changes.scrambleSet.value_or(scrambleSet_);
    copy->particles_ = changes.particles.value_or(particles_);
    copy->behaviors_ = changes.behaviors.value_or(behaviors_);
    copy->layout_ = changes.layout.value_or(layout_);
    return copy;
}

TextAiAnim::Ptr TextAiAnim::fromJson(const Json& object) {
    auto result = std::make_shared<TextAiAnim>();
    TextAiAnim& anim = *result;
    // The two readers differ only in the preset they supply, and wrap the two-argument
    // TextAiPhase::fromJson() into the one-argument form that objectMemberOrNull() is given.
    const auto readIn = [](const Json& value) { return TextAiPhase::fromJson(value, kDefaultInPreset); };
    const auto readOut = [](const Json& value) { return TextAiPhase::fromJson(value, kDefaultOutPreset); };
    // There are two levels of fallback. Without a usable "in" object the phase of a new TextAiAnim
    // stays; an "in" object that merely lacks its preset key gets kDefaultInPreset.
    anim.in_ = objectMemberOrNull(object, "in", readIn).value_or(anim.in_);
    anim.out_ = objectMemberOrNull(object, "out", readOut).value_or(anim.out_);
    // The loop has no fallback: without a usable object the animation has none.
    anim.loop_ = objectMemberOrNull(object, "loop", TextAiLoop::fromJson);
    anim.scrambleSet_ = asTextOrNull(jsonMember(object, "scrambleSet"));
    anim.particles_ = readJsonObjectList(jsonMember(object, "particles"), TextAiParticle::fromJson, kMaxParticles);
    anim.behaviors_ = readJsonObjectList(jsonMember(object, "behaviors"), TextAiBehavior::fromJson, kMaxBehaviors);
    anim.layout_ = TextAiLayout::fromJson(jsonMember(object, "layout"));
    return result;
}

Json TextAiAnim::toJson() const {
    Json json = Json::object();
    json["in"] = in_.toJson();
    json["out"] = out_.toJson();
    json["loop"] = loop_ ? loop_->toJson() : Json(nullptr);
    json["scrambleSet"] = valueOrNull(scrambleSet_);
    json["particles"] = textAiAnimListToJson(particles_);
    json["behaviors"] = textAiAnimListToJson(behaviors_);
    // An animation without a layout leaves the key out, whereas one without a loop writes null for
    // it.
    if (layout_) {
        json["layout"] = layout_->toJson();
    }
    return json;
}

// Equal phases have to give equal hashes, so only the values themselves go in. Leaving a field out
// would not break that, but phases differing only there would collide.
std::size_t valueHash(const TextAiPhase& phase) {
    return ValueHash::of(phase.durationMs(), phase.unit(), phase.props(), phase.preset(), phase.stagger(),
                         phase.direction(), phase.beam(), phase.order(), phase.seed(), phase.falloff(), phase.timing());
}

std::size_t valueHash(const TextAiLoop& loop) {
    return ValueHash::of(loop.periodMs(), loop.unit(), loop.props(), loop.order(), loop.seed(), loop.falloff(),
                         loop.loopMode());
}

// Covers both phases and the loop along with the lists, so a change deep inside, such as one track
// of the out phase, feeds into the hash of the whole animation.
std::size_t valueHash(const TextAiAnim& anim) {
    return ValueHash::of(anim.in(), anim.out(), anim.loop(), anim.scrambleSet(), anim.particles(), anim.behaviors(),
                         anim.layout());
}

}  // namespace orvelle
