/*
 * Copies, reads, writes and hashes the in, out and loop animation settings of a text overlay.
 * Reading starts from default-constructed values and replaces them member by member, while writing
 * emits every key, so the two agree on what a missing key means. The outer object passes each
 * nested object to the spec types. It is filled while still local to the function and then handed
 * out as a pointer to const.
 */
#include "text/model/text_overlay_animations.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

TextAnimSpec TextAnimSpec::copyWith(const Changes& changes) const {
    TextAnimSpec copy = *this;
    copy.kind_ = changes.kind.value_or(kind_);
    copy.durationMs_ = changes.durationMs.value_or(durationMs_);
    copy.direction_ = changes.direction.value_or(direction_);
    return copy;
}

TextAnimSpec TextAnimSpec::fromJson(const Json& object) {
    TextAnimSpec value;
    // The fallback is none, not value.kind_, which starts as fade: {"durationMs": 800} reads as
    // kind none, 800 ms, direction up.
    value.kind_ = enumFromName(jsonMember(object, "kind"), kTextAnimKindNames, TextAnimKind::none);
    // A stored 20 becomes 100 and 400000 becomes 300000. The bounds also keep the cast to int from
    // losing bits.
    value.durationMs_ =
        static_cast<int>(clampedIntMemberOr(object, "durationMs", value.durationMs_, kMinDurationMs, kMaxDurationMs));
    value.direction_ = enumFromName(jsonMember(object, "direction"), kTextAnimDirectionNames, value.direction_);
    return value;
}

Json TextAnimSpec::toJson() const {
    Json json = Json::object();
    json["kind"] = enumName(kind_, kTextAnimKindNames);
    json["durationMs"] = durationMs_;
    json["direction"] = enumName(direction_, kTextAnimDirectionNames);
    return json;
}

TextLoopSpec TextLoopSpec::copyWith(const Changes& changes) const {
    TextLoopSpec copy = *this;
    copy.kind_ = changes.kind.value_or(kind_);
    copy.speed_ = changes.speed.value_or(speed_);
    return copy;
}

TextLoopSpec TextLoopSpec::fromJson(const Json& object) {
    TextLoopSpec value;
    // The member default is already none, so unlike an in or out animation, {} and a missing
    // object read the same here.
    value.kind_ = enumFromName(jsonMember(object, "kind"), kTextLoopKindNames, value.kind_);
    value.speed_ = enumFromName(jsonMember(object, "speed"), kTextLoopSpeedNames, value.speed_);
    return value;
}

Json TextLoopSpec::toJson() const {
    Json json = Json::object();
    json["kind"] = enumName(kind_, kTextLoopKindNames);
    json["speed"] = enumName(speed_, kTextLoopSpeedNames);
    return json;
}

TextOverlayAnimations::Ptr TextOverlayAnimations::copyWith(const Changes& changes) const {
    // Made as a non-const object so its members can be set; the return converts it to a pointer to
    // const.
    auto copy = std::make_shared<TextOverlayAnimations>(*this);
    copy->inAnim_ = changes.inAnim.value_or(inAnim_);
    copy->outAnim_ = changes.outAnim.value_or(outAnim_);
    copy->loopAnim_ = changes.loopAnim.value_or(loopAnim_);
    return copy;
}

TextOverlayAnimations::Ptr TextOverlayAnimations::fromJson(const Json& object) {
    auto animations = std::make_shared<TextOverlayAnimations>();
    // The default spec applies only when there is no object: without "in" the result is a fade up
    // over 500 ms, but "in": {} gives kind none.
    animations->inAnim_ = objectMemberOrNull(object, "in", TextAnimSpec::fromJson).value_or(TextAnimSpec{});
    animations->outAnim_ = objectMemberOrNull(object, "out", TextAnimSpec::fromJson).value_or(TextAnimSpec{});
    animations->loopAnim_ = objectMemberOrNull(object, "loop", TextLoopSpec::fromJson).value_or(TextLoopSpec{});
    return animations;
}

Json TextOverlayAnimations::toJson() const {
    Json json = Json::object();
    // Written even when the kind is none, because an omitted object would read back as a fade.
    json["in"] = inAnim_.toJson();
    json["out"] = outAnim_.toJson();
    json["loop"] = loopAnim_.toJson();
    return json;
}

std::size_t valueHash(const TextAnimSpec& anim) {
    return ValueHash::of(anim.kind(), anim.durationMs(), anim.direction());
}

std::size_t valueHash(const TextLoopSpec& loop) {
    return ValueHash::of(loop.kind(), loop.speed());
}

// Covers the same three members as the defaulted equality, so equal values hash alike; keep the
// two in step.
std::size_t valueHash(const TextOverlayAnimations& animations) {
    return ValueHash::of(animations.inAnim(), animations.outAnim(), animations.loopAnim());
}

}  // namespace orvelle
