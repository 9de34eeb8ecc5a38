#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// The small vocabulary every failure report is classified with. Wire names are the value names
// exactly as written (lowerCamelCase, case-sensitive). Nothing is stored by index, but the name
// lists below follow declaration order so enumFromName/enumName (core/json_read.h) work on them:
// only append to these lists.

// The operation that failed; tag "failure_operation".
enum class FailureOperation {
    projectList,
    projectSave,
    projectOpen,
    projectDelete,
    exportVideo,
    exportProbe,
    telemetryExtract,
    telemetryRepair,
    mediaImport,
    preview,
    audio,
    update,
    backgroundWorker,
    childExport,
    childTelemetry,
    childStitch,
    childWaveform,
    childOther,
    uiUnresponsive,
    nativeCrash,
};

inline constexpr std::array<std::string_view, 20> failureOperationNames{
    "projectList", "projectSave",      "projectOpen",      "projectDelete",  "exportVideo",
    "exportProbe", "telemetryExtract", "telemetryRepair",  "mediaImport",    "preview",
    "audio",       "update",           "backgroundWorker", "childExport",    "childTelemetry",
    "childStitch", "childWaveform",    "childOther",       "uiUnresponsive", "nativeCrash",
};

// The stage of the operation; tag "failure_stage".
enum class FailureStage { input, probe, extract, decode, serialize, runtime, publish, audioMix, audioMux };

inline constexpr std::array<std::string_view, 9> failureStageNames{
    "input", "probe", "extract", "decode", "serialize", "runtime", "publish", "audioMix", "audioMux",
};

// The cause; tag "failure_reason". Each has one fixed user sentence (failureReasonDescription).
enum class FailureReason {
    fileNotFound,
    permissionDenied,
    diskFull,
    outOfMemory,
    missingDependency,
    invalidInput,
    missingMediaMetadata,
    invalidOutput,
    parseFailed,
    processFailed,
    processStartFailed,
    networkFailed,
    fileSystemFailed,
    destinationExists,
    incompleteCopy,
    timeout,
    unknown,
};

inline constexpr std::array<std::string_view, 17> failureReasonNames{
    "fileNotFound",
    "permissionDenied",
    "diskFull",
    "outOfMemory",
    "missingDependency",
    "invalidInput",
    "missingMediaMetadata",
    "invalidOutput",
    "parseFailed",
    "processFailed",
    "processStartFailed",
    "networkFailed",
    "fileSystemFailed",
    "destinationExists",
    "incompleteCopy",
    "timeout",
    "unknown",
};

// The step of publishing a finished export to its destination; tag "publication_step".
enum class PublicationStep {
    checkDestination,
    createStaging,
    copy,
    verifyCopy,
    openStagedFile,
    flush,
    close,
    recheckDestination,
    rename,
};

inline constexpr std::array<std::string_view, 9> publicationStepNames{
    "checkDestination",   "createStaging", "copy", "verifyCopy", "openStagedFile", "flush", "close",
    "recheckDestination", "rename",
};

// Long-running work that may be in progress when a failure or a stall happens; tags
// "active_activity" and "last_activity".
enum class DiagnosticActivity {
    export_,  // wire name "export" (a C++ keyword)
    autosave,
    projectSnapshot,
    projectPublish,
    projectMapCache,
    mediaOpen,
    nativePreviewOpen,
};

inline constexpr std::array<std::string_view, 7> diagnosticActivityNames{
    "export", "autosave", "projectSnapshot", "projectPublish", "projectMapCache", "mediaOpen", "nativePreviewOpen",
};

std::string_view failureOperationName(FailureOperation value);
std::string_view failureStageName(FailureStage value);
std::string_view failureReasonName(FailureReason value);
std::string_view publicationStepName(PublicationStep value);
std::string_view diagnosticActivityName(DiagnosticActivity value);

// Exact, case-sensitive look-ups by wire name; none for any other text.
std::optional<FailureOperation> failureOperationFromName(std::string_view name);
std::optional<FailureStage> failureStageFromName(std::string_view name);
std::optional<FailureReason> failureReasonFromName(std::string_view name);
std::optional<PublicationStep> publicationStepFromName(std::string_view name);
std::optional<DiagnosticActivity> diagnosticActivityFromName(std::string_view name);

// The user sentence of the reason whose name equals `reasonName`; any other text ("unknown",
// empty, misspelt) gives the sentence of `unknown`. Works on a name read back from a tag.
std::string failureReasonDescription(std::string_view reasonName);
std::string failureReasonDescription(FailureReason reason);

}  // namespace orvelle
