/*
 * Converts the values of the failure vocabulary to their wire names and back, and gives a reason
 * its user sentence. The name functions and the look-ups pass the same header lists to the core
 * helpers, so both directions agree. The sentences sit in a table private to this code, which must
 * keep step with the reason enumeration.
 */
#include "diagnostics/model/failure_taxonomy.h"

#include "core/json_read.h"

namespace orvelle {

namespace {

// Indexed by the value of FailureReason, so the order is that of the enumeration: diskFull has
// value 2 and takes the third sentence. A reason appended there needs its sentence appended here
// and the size raised.
constexpr std::array<std::string_view, 17> failureReasonSentences{
    "Required input or runtime file was not found.",
    "Permission denied while accessing a required resource.",
    "Insufficient disk space.",
    "Runtime memory allocation failed.",
    "A required runtime module could not be loaded.",
    "Input could not be read as supported media.",
    "Required media container metadata is missing.",
    "Extractor returned empty or invalid output.",
    "Data parsing failed.",
    "A child process failed.",
    "A required child process could not be started.",
    "A network connection failed.",
    "A file system operation failed; see the OS error code.",
    "The export destination is already occupied.",
    "The completed export was not copied in full.",
    "Operation timed out.",
    "Operation failed; cause was not classified.",
};

// The name is wrapped in a Json text because enumFromNameOrNull is handed a Json value.
template <typename Enum, std::size_t Count>
std::optional<Enum> fromName(std::string_view name, const std::array<std::string_view, Count>& names) {
    return enumFromNameOrNull<Enum>(Json(name), names);
}

}  // namespace

std::string_view failureOperationName(FailureOperation value) {
    return enumName(value, failureOperationNames);
}
std::string_view failureStageName(FailureStage value) {
    return enumName(value, failureStageNames);
}
std::string_view failureReasonName(FailureReason value) {
    return enumName(value, failureReasonNames);
}
std::string_view publicationStepName(PublicationStep value) {
    return enumName(value, publicationStepNames);
}
std::string_view diagnosticActivityName(DiagnosticActivity value) {
    return enumName(value, diagnosticActivityNames);
}

std::optional<FailureOperation> failureOperationFromName(std::string_view name) {
    return fromName<FailureOperation>(name, failureOperationNames);
}
std::optional<FailureStage> failureStageFromName(std::string_view name) {
    return fromName<FailureStage>(name, failureStageNames);
}
std::optional<FailureReason> failureReasonFromName(std::string_view name) {
    return fromName<FailureReason>(name, failureReasonNames);
}
std::optional<PublicationStep> publicationStepFromName(std::string_view name) {
    return fromName<PublicationStep>(name, publicationStepNames);
}
std::optional<DiagnosticActivity> diagnosticActivityFromName(std::string_view name) {
    return fromName<DiagnosticActivity>(name, diagnosticActivityNames);
}

// The index is checked by at(): a value without a sentence throws std::out_of_range.
std::string failureReasonDescription(FailureReason reason) {
    return std::string(failureReasonSentences.at(static_cast<std::size_t>(reason)));
}

// A name that matches no reason becomes unknown before the table is read, so no text can give a
// bad index.
std::string failureReasonDescription(std::string_view reasonName) {
    return failureReasonDescription(failureReasonFromName(reasonName).value_or(FailureReason::unknown));
}

}  // namespace orvelle
