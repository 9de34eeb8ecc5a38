/*
 * Pairs each enumeration with an array of its JSON names. The link between them is position alone:
 * the enumerator's integer value is the index of its name, so edgesIn, value 3, belongs to the
 * fourth order name. Both lists therefore have to change together and in the same order. An array
 * given a larger size but no new string would still compile and hold an empty name.
 */
#pragma once

#include <array>
#include <string_view>

namespace orvelle {

// Enumerations of the animated-text definition, in declaration order; the names are the JSON
// strings and are matched exactly (case-sensitive). Append-only: saved projects carry them.

enum class TextAiUnit { block, char_, word, line };
// char_ has the underscore because char is a C++ keyword; the JSON name stays "char".
inline constexpr std::array<std::string_view, 4> kTextAiUnitNames = {"block", "char", "word", "line"};

enum class TextAiOrder { forward, reverse, centerOut, edgesIn, randomSeeded };
inline constexpr std::array<std::string_view, 5> kTextAiOrderNames = {"forward", "reverse", "centerOut", "edgesIn",
                                                                      "randomSeeded"};

enum class TextAiDirection { left, right, up, down };
inline constexpr std::array<std::string_view, 4> kTextAiDirectionNames = {"left", "right", "up", "down"};

enum class TextAiFalloff { hard, rampUp, rampDown, triangle, round, smooth };
inline constexpr std::array<std::string_view, 6> kTextAiFalloffNames = {"hard",     "rampUp", "rampDown",
                                                                        "triangle", "round",  "smooth"};

enum class TextAiLoopMode { wrap, pingPong, hold };
inline constexpr std::array<std::string_view, 3> kTextAiLoopModeNames = {"wrap", "pingPong", "hold"};

enum class TextAiParticleAt { inStart, inEnd, outStart, outEnd, loop, inFront, outFront };
inline constexpr std::array<std::string_view, 7> kTextAiParticleAtNames = {"inStart", "inEnd",   "outStart", "outEnd",
                                                                           "loop",    "inFront", "outFront"};

}  // namespace orvelle
