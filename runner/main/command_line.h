#pragma once

#include <QStringList>

namespace orvelle::runner {

// The program's arguments without the program path, in order. One that is not valid UTF-8 is
// passed on as an empty text in its place, so the others keep their positions.
QStringList commandLineArguments(int argc, const char* const* argv);

}  // namespace orvelle::runner
