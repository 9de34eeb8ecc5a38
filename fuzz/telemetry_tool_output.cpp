// What the telemetry extraction tool hands back: the dataset document of its standard output, read
// as the extractor reads it (a failure object, or a dataset that is then written out again),
// and its error output with the failure objects of its protocol, read after a failed run.
#include <exception>

#include "core/json_read.h"
#include "diagnostics/model/failure_errors.h"
#include "fuzz_support.h"
#include "insta360/model/insta360_telemetry.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_failures.h"

using namespace orvelle;

namespace {

// The failure a reader returns must be one of the documented kinds.
void expectDocumentedFailure(const std::exception_ptr& failure, const std::string& input) {
    if (!failure) {
        fuzz::propertyFailed("a failed run gave no failure", input, "");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const NoEmbeddedTelemetry&) {
    } catch (const TelemetryProcessFailure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::string input(bytes);
    expectDocumentedFailure(
        telemetryFailureFromProcessResult(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())), 1),
        input);
    const std::optional<Json> document = fuzz::jsonOf(bytes);
    if (!document || !document->is_object()) {
        return 0;
    }
    const Json& error = document->contains("error") ? (*document)["error"] : Json();
    if (error.is_boolean() && error.get<bool>()) {
        expectDocumentedFailure(telemetryFailureFromJson(*document, std::nullopt), input);
        return 0;
    }
    try {
        TelemetryDataset::fromJson(*document)->toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const StrictReadError&) {
    } catch (const ParseError&) {
    }
    try {
        parseInsta360TelemetryDatasetFromJsonString(input);
    } catch (const Insta360TelemetryFormatError&) {
    } catch (const Json::exception&) {
    } catch (const StrictReadError&) {
    } catch (const ParseError&) {
    }
    return 0;
}
