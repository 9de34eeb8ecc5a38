// The diagnostic harness options on a command line: the input's lines are the arguments. Choosing
// the launch mode never fails, whatever the values.
#include <QStringList>

#include "fuzz_support.h"
#include "main/model/command_line_options.h"
#include "main/model/diagnostic_harness_options.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const QStringList arguments =
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).split(QLatin1Char('\n'));
    chooseLaunchMode(arguments);
    const CommandLineOptions options(arguments);
    readNativeExportSmokeOptions(options);
    readCompositionSmokeOptions(options);
    readNativePreviewSmokeOptions(options);
    parsePrimarySmokeMode(options);
    parseSecondSmokeMode(options);
    if (!arguments.isEmpty()) {
        const QString option = arguments.front().left(24);
        options.firstPositiveIntegerWord(option);
        options.firstNonNegativeNumberWord(option);
        options.firstNumberWord(option);
        options.firstNonEmptyArgumentValue(option);
    }
    return 0;
}
