/*
 * Turns the outcome of a failed extraction run into an exception object that the caller can store
 * or rethrow. The process route looks for a structured failure line and hands it to the JSON
 * route; only without one does it guess the reason from known phrases in the text.
 */
#include "telemetry/model/telemetry_failures.h"

#include <QStringList>

#include "core/json_read.h"

namespace orvelle {

TelemetryProcessFailure::TelemetryProcessFailure(FailureReason reason, std::optional<FailureStage> stage,
                                                 std::optional<int64_t> osErrorCode, std::optional<int64_t> exitCode)
    : std::runtime_error(reason == FailureReason::missingMediaMetadata ? kTelemetryMissingMetadataMessage
                                                                       : kTelemetryExtractionFailedMessage),
      reason_(reason),
      stage_(stage),
      osErrorCode_(osErrorCode),
      exitCode_(exitCode) {}

// The code is tested first, so a "no_telemetry" object yields that failure whatever its other
// members say.
std::exception_ptr telemetryFailureFromJson(const Json& object, std::optional<int64_t> exitCode) {
    const Json& code = jsonMember(object, "code");
    if (code.is_string() && code.get_ref<const std::string&>() == "no_telemetry") {
        return std::make_exception_ptr(NoEmbeddedTelemetry());
    }
    const FailureReason reason =
        enumFromName(jsonMember(object, "reason"), failureReasonNames, FailureReason::processFailed);
    const std::optional<FailureStage> stage =
        enumFromNameOrNull<FailureStage>(jsonMember(object, "stage"), failureStageNames);
    const Json& osError = jsonMember(object, "osErrorCode");
    std::optional<int64_t> osErrorCode;
    // A string or fractional code is ignored and leaves the value empty.
    if (osError.is_number_integer()) {
        osErrorCode = asIntOrNull(osError);
    }
    return std::make_exception_ptr(TelemetryProcessFailure(reason, stage, osErrorCode, exitCode));
}

std::exception_ptr telemetryFailureFromProcessResult(const QString& errorOutput, int64_t exitCode) {
    QString text = errorOutput;
    // Pairs are replaced first, or each would turn into two line breaks. A lone carriage return
    // also ends a line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Searching from the end lets the last failure object win over earlier ones.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        // Parsing without exceptions gives a discarded value for ordinary log text, which then
        // fails the object test.
        const Json decoded = Json::parse(line->toStdString(), nullptr, false);
        if (decoded.is_object() && isTrueMember(decoded, "error")) {
            return telemetryFailureFromJson(decoded, exitCode);
        }
    }
    // A missing module is tested before memory, so it wins when the text holds both.
    FailureReason reason = FailureReason::processFailed;
    if (errorOutput.contains(QLatin1String("MODULE_NOT_FOUND")) ||
        errorOutput.contains(QLatin1String("Cannot find module"))) {
        reason = FailureReason::missingDependency;
    } else if (errorOutput.contains(QLatin1String("heap out of memory")) ||
               errorOutput.contains(QLatin1String("Fatal process OOM")) ||
               errorOutput.contains(QLatin1String("CodeRange"))) {
        reason = FailureReason::outOfMemory;
    }
    return std::make_exception_ptr(TelemetryProcessFailure(reason, FailureStage::runtime, std::nullopt, exitCode));
}

}  // namespace orvelle
