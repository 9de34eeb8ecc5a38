// journalctl's output as the OS crash query reads it (outside bytes): the row reader never
// throws, gives at most five rows, and every row becomes tags of the allowed shapes only.
#include "diagnostics/model/native_crash_evidence.h"
#include "fuzz_support.h"

#include "core/json_write.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = NativeCrashEvidence::readProcessOutput(QByteArray(reinterpret_cast<const char*>(data),
                                                                               static_cast<qsizetype>(size)));
    const std::vector<Json> rows = NativeCrashEvidence::journalRows(text);
    if (rows.size() > NativeCrashEvidence::maxRows) {
        fuzz::propertyFailed("more rows than the query keeps", text, std::to_string(rows.size()));
    }
    for (const Json& row : rows) {
        const FailureTags tags = NativeCrashEvidence::toTags(row, nativeCrashSourceLinux);
        if (tags.at("native_source") != nativeCrashSourceLinux || tags.find("native_module") == tags.end()) {
            fuzz::propertyFailed("a row's tags lack their source or module", dumpJson(row),
                                 dumpJson(failureTagsToJson(tags)));
        }
    }
    return 0;
}
