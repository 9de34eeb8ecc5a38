/*
 * Checks how the error output and exit code of a failed telemetry process, or a failure object
 * that is already parsed, become a typed failure. The functions under test hand the failure back
 * as an exception pointer, so their tests send it through a helper that rethrows it and records
 * which type came out and with what text. The cases pin the choice of reason and stage, the line
 * that decides when the output holds several, and the sentence carried by the exception.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include "telemetry/model/telemetry_failures.h"

using orvelle::FailureReason;
using orvelle::FailureStage;
using orvelle::Json;
using orvelle::NoEmbeddedTelemetry;
using orvelle::telemetryFailureFromJson;
using orvelle::telemetryFailureFromProcessResult;
using orvelle::TelemetryProcessFailure;

namespace {

// Holds the outcome of one rethrown failure: either noTelemetry is true or failure has a value,
// and text is the sentence that came with it.
struct Classified {
    bool noTelemetry = false;
    std::optional<TelemetryProcessFailure> failure;
    std::string text;
};

// The pointer must not be null, since rethrowing a null one is undefined. An exception of another
// type is not caught here, so it leaves the helper and fails the calling test.
Classified classify(std::exception_ptr error) {
    Classified result;
    try {
        std::rethrow_exception(error);
    } catch (const NoEmbeddedTelemetry& failure) {
        result.noTelemetry = true;
        result.text = failure.what();
    } catch (const TelemetryProcessFailure& failure) {
        // Copied, because the exception object may be destroyed once the handler ends while the
        // result lives on.
        result.failure = failure;
        result.text = failure.what();
    }
    return result;
}

// One row of the outcome table of a failed run.
struct ErrorOutputCase {
    const char* name;
    std::string errorOutput;
    FailureReason reason;
    // Empty when the failure object names no stage or an unknown one. Output without a failure
    // object expects the runtime stage instead.
    std::optional<FailureStage> stage;
    // Has a value only for a whole JSON number: 13 is kept, while the text "13" and the fraction
    // 28.5 both give none.
    std::optional<int64_t> osErrorCode;
};

}  // namespace

// The object carries a code and no reason, and the code alone selects the separate exception type.
// The newline at the end must not disturb the parsing.
TEST(TelemetryFailuresTest, NoTelemetryObjectGivesNoEmbeddedTelemetryWithItsSentence) {
    const Classified result =
        classify(telemetryFailureFromProcessResult(QStringLiteral("{\"error\":true,\"code\":\"no_telemetry\"}\n"), 1));
    EXPECT_TRUE(result.noTelemetry);
    EXPECT_EQ(result.text, "No embedded telemetry found in this video.");
}

TEST(TelemetryFailuresTest, ErrorOutputRowsGiveTheirReasonStageAndCodes) {
    // The rows form two groups. With a failure object, its fields decide, and a missing or unknown
    // reason becomes processFailed. Without one, phrases in the plain text decide and the stage is
    // runtime. The last two rows show that error must be the JSON value true: with false or the
    // text "true" the diskFull reason is ignored and the output counts as plain text.
    const ErrorOutputCase cases[] = {
        {"named reason, stage and OS error",
         "{\"error\":true,\"reason\":\"permissionDenied\",\"stage\":\"input\",\"osErrorCode\":13}",
         FailureReason::permissionDenied, FailureStage::input, 13},
        {"missing metadata", "{\"error\":true,\"reason\":\"missingMediaMetadata\",\"stage\":\"probe\"}",
         FailureReason::missingMediaMetadata, FailureStage::probe, std::nullopt},
        {"unknown reason and stage, OS error as text",
         "{\"error\":true,\"reason\":\"gremlins\",\"stage\":\"later\",\"osErrorCode\":\"13\"}",
         FailureReason::processFailed, std::nullopt, std::nullopt},
        {"no reason", "{\"error\":true}", FailureReason::processFailed, std::nullopt, std::nullopt},
        {"fractional OS error", "{\"error\":true,\"reason\":\"diskFull\",\"osErrorCode\":28.5}",
         FailureReason::diskFull, std::nullopt, std::nullopt},
        {"module not found", "node:internal/modules/cjs/loader:1080\n  throw err;\nError: Cannot find module 'x'\n",
         FailureReason::missingDependency, FailureStage::runtime, std::nullopt},
        {"module code", "code: 'MODULE_NOT_FOUND'", FailureReason::missingDependency, FailureStage::runtime,
         std::nullopt},
        {"heap exhausted", "FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory",
         FailureReason::outOfMemory, FailureStage::runtime, std::nullopt},
        {"OOM", "# Fatal process OOM in insufficient memory to create an Isolate", FailureReason::outOfMemory,
         FailureStage::runtime, std::nullopt},
        {"code range", "CodeRange setup failed", FailureReason::outOfMemory, FailureStage::runtime, std::nullopt},
        {"anything else", "Segmentation fault", FailureReason::processFailed, FailureStage::runtime, std::nullopt},
        {"empty", "", FailureReason::processFailed, FailureStage::runtime, std::nullopt},
        {"failure object that is not a failure", "{\"error\":false,\"reason\":\"diskFull\"}",
         FailureReason::processFailed, FailureStage::runtime, std::nullopt},
        {"error written as text", "{\"error\":\"true\",\"reason\":\"diskFull\"}", FailureReason::processFailed,
         FailureStage::runtime, std::nullopt},
    };
    for (const ErrorOutputCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The exit code 7 occurs in none of the rows' texts, so finding it in the failure shows
        // that it came from the argument.
        const Classified result =
            classify(telemetryFailureFromProcessResult(QString::fromStdString(row.errorOutput), 7));
        // Stops before the lines below read an empty optional.
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_EQ(result.failure->reason(), row.reason);
        EXPECT_EQ(result.failure->stage(), row.stage);
        EXPECT_EQ(result.failure->osErrorCode(), row.osErrorCode);
        EXPECT_EQ(result.failure->exitCode(), 7);
    }
}

// Two failure lines compete here, and the later one, ended by a lone CR, must win over the
// diskFull line before it. The array, the progress object and the farewell text are passed over.
TEST(TelemetryFailuresTest, TheLastFailureLineWinsWhateverFollowsIt) {
    // Plain text after the failure line, lines that are JSON but no failure, and CR / CRLF ends.
    const QString output = QStringLiteral(
        "{\"error\":true,\"reason\":\"diskFull\"}\r\n"
        "{\"error\":true,\"code\":\"no_telemetry\"}\r"
        "[1,2,3]\n"
        "{\"progress\":0.5}\n"
        "done, goodbye");
    EXPECT_TRUE(classify(telemetryFailureFromProcessResult(output, 1)).noTelemetry);

    // The same two kinds of failure in reverse order, which shows that position decides and not a
    // precedence of one kind over the other.
    const QString laterWins = QStringLiteral(
        "{\"error\":true,\"code\":\"no_telemetry\"}\n{\"error\":true,\"reason\":\"diskFull\",\"stage\":\"serialize\"}"
        "\n");
    const Classified result = classify(telemetryFailureFromProcessResult(laterWins, 1));
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->reason(), FailureReason::diskFull);
}

TEST(TelemetryFailuresTest, SentencesDependOnlyOnWhetherMetadataIsMissing) {
    // Wrapped in std::string so that the characters are compared; two plain C strings would be
    // compared by address.
    EXPECT_EQ(std::string(TelemetryProcessFailure(FailureReason::missingMediaMetadata, FailureStage::probe).what()),
              "Telemetry could not be read because video container metadata is missing. Finish copying or "
              "downloading the original file, check that it plays, then reopen it.");
    // Four different reasons without a stage share one general sentence.
    for (const FailureReason reason : {FailureReason::processFailed, FailureReason::invalidOutput,
                                       FailureReason::outOfMemory, FailureReason::unknown}) {
        EXPECT_EQ(std::string(TelemetryProcessFailure(reason, std::nullopt).what()),
                  "Telemetry extraction failed. The video may be unreadable or its telemetry damaged. Try again or "
                  "use another source video.");
    }
}

// Takes the route for an object that is already parsed, with no search through lines. A missing
// exit code must stay empty and not turn into 0, which would read as a successful exit.
TEST(TelemetryFailuresTest, FailureObjectWithoutExitCodeKeepsNone) {
    const Classified result = classify(telemetryFailureFromJson(
        Json::parse(R"({"error":true,"reason":"invalidInput","stage":"input"})"), std::nullopt));
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->reason(), FailureReason::invalidInput);
    EXPECT_EQ(result.failure->exitCode(), std::nullopt);
}
