/*
 * Prints a JSON tree as UTF-8 text.
 */
#include "core/json_write.h"

namespace orvelle {

std::string dumpJson(const Json& value, int indent) {
    // `false` keeps non-ASCII characters unescaped; the default strict handler would throw.
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvelle
