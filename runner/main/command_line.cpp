/*
 * Converts each argument to a QString through textFromStrictUtf8; with argc 0 or 1 the list is
 * empty.
 */
#include "main/command_line.h"

#include "main/strict_utf8.h"

namespace orvelle::runner {

QStringList commandLineArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int index = 1; index < argc; ++index) {
        arguments << textFromStrictUtf8(argv[index]);
    }
    return arguments;
}

}  // namespace orvelle::runner
