/*
 * Derives a definition's seed by hashing its canonical JSON, so equal definitions share one.
 */
#include "text/model/text_ai_seed.h"

#include "core/canonical_json.h"
#include "core/stable_hash.h"

namespace orvelle {

uint32_t animationSeed(const TextAiAnim& anim) {
    return fnv1a32(canonicalJsonText(anim.toJson()));
}

}  // namespace orvelle
