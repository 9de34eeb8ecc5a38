/*
 * Pins the fixed sentences and wire names of the failure enums. The sentences are looked up both
 * by enum value and by name, and the names are converted in both directions. Tags carry these
 * names as text, so a renamed, reordered or added entry has to be matched here on purpose.
 */
#include "diagnostics/model/failure_taxonomy.h"

#include <gtest/gtest.h>

#include "core/json_read.h"

namespace orvelle {
namespace {

// The sentences are compared word for word, so a change of wording in the model must be repeated
// in this table.
TEST(FailureTaxonomy, EveryReasonHasItsFixedSentence) {
    const std::pair<FailureReason, const char*> table[] = {
        {FailureReason::fileNotFound, "Required input or runtime file was not found."},
        {FailureReason::permissionDenied, "Permission denied while accessing a required resource."},
        {FailureReason::diskFull, "Insufficient disk space."},
        {FailureReason::outOfMemory, "Runtime memory allocation failed."},
        {FailureReason::missingDependency, "A required runtime module could not be loaded."},
        {FailureReason::invalidInput, "Input could not be read as supported media."},
        {FailureReason::missingMediaMetadata, "Required media container metadata is missing."},
        {FailureReason::invalidOutput, "Extractor returned empty or invalid output."},
        {FailureReason::parseFailed, "Data parsing failed."},
        {FailureReason::processFailed, "A child process failed."},
        {FailureReason::processStartFailed, "A required child process could not be started."},
        {FailureReason::networkFailed, "A network connection failed."},
        {FailureReason::fileSystemFailed, "A file system operation failed; see the OS error code."},
        {FailureReason::destinationExists, "The export destination is already occupied."},
        {FailureReason::incompleteCopy, "The completed export was not copied in full."},
        {FailureReason::timeout, "Operation timed out."},
        {FailureReason::unknown, "Operation failed; cause was not classified."},
    };
    // A reason added to the model without a row here stops the test at this point, so no sentence
    // can go unchecked.
    ASSERT_EQ(std::size(table), failureReasonNames.size());
    for (const auto& [reason, sentence] : table) {
        EXPECT_EQ(failureReasonDescription(reason), sentence);
        // The same sentence from the wire name, as read back from a tag.
        EXPECT_EQ(failureReasonDescription(failureReasonName(reason)), sentence);
    }
}

// Lookup is exact: case, underscores and a leading space all matter, and a name that does not
// match falls back instead of failing. The first entry, unknown, is a real reason name that has
// the same sentence.
TEST(FailureTaxonomy, UnknownOrMisspeltReasonNamesGiveTheUnclassifiedSentence) {
    for (const char* name : {"unknown", "", "DiskFull", "diskfull", "disk_full", " diskFull"}) {
        EXPECT_EQ(failureReasonDescription(std::string_view(name)), "Operation failed; cause was not classified.")
            << name;
    }
}

TEST(FailureTaxonomy, WireNamesRoundTripInDeclarationOrder) {
    // A new operation breaks this count until the number is raised.
    EXPECT_EQ(failureOperationNames.size(), 20u);
    EXPECT_EQ(failureOperationName(FailureOperation::projectList), "projectList");
    EXPECT_EQ(failureOperationName(FailureOperation::nativeCrash), "nativeCrash");
    EXPECT_EQ(failureOperationName(FailureOperation::uiUnresponsive), "uiUnresponsive");
    EXPECT_EQ(failureStageName(FailureStage::audioMux), "audioMux");
    EXPECT_EQ(publicationStepName(PublicationStep::recheckDestination), "recheckDestination");
    // The enumerator ends in an underscore because export is a C++ keyword. The wire name has
    // none.
    EXPECT_EQ(diagnosticActivityName(DiagnosticActivity::export_), "export");
    // Ties each name's position in the array to the enum's numeric value, so the two lists must
    // keep the same order.
    for (std::size_t index = 0; index < failureOperationNames.size(); ++index) {
        EXPECT_EQ(failureOperationFromName(failureOperationNames[index]), static_cast<FailureOperation>(index));
    }
    // A name in the wrong case gives no value, not a default.
    EXPECT_EQ(failureStageFromName("Probe"), std::nullopt);
    EXPECT_EQ(publicationStepFromName("rename"), PublicationStep::rename);
    EXPECT_EQ(diagnosticActivityFromName("export"), DiagnosticActivity::export_);
    // The last argument is the fallback. It differs from the expected result, so a lookup that
    // failed would show.
    EXPECT_EQ(enumFromName(Json("childWaveform"), failureOperationNames, FailureOperation::childOther),
              FailureOperation::childWaveform);
}

}  // namespace
}  // namespace orvelle
