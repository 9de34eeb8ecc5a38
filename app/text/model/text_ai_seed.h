#pragma once

#include <cstdint>

#include "text/model/text_ai_anim.h"

namespace orvelle {

// The definition's 32-bit seed: FNV-1a over the UTF-8 bytes of the canonical JSON text of its
// JSON object (keys sorted, canonical numbers). Every phase without a seed of its own plays with
// it, so definitions that differ in any written value get unrelated random orders, while the key
// order of the source JSON does not matter. The same on every machine; it must never change, or
// saved animations would play differently.
uint32_t animationSeed(const TextAiAnim& anim);

}  // namespace orvelle
