// The document and archive readers on arbitrary bytes (the format chosen from the first bytes, as for a file):
// besides not crashing or hanging, every extraction keeps to its output limit, gives the same text when run
// again, says why whenever it did not end well, and gives valid UTF-8 for a document's own text (only members
// stored as plain text are passed on as they are). PDF is left out: poppler is not built with the fuzzer's
// coverage, and in the product it runs only inside the helper process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "extract/extract_document.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "extract: %s\n", what);
    std::abort();
}

struct Recorder final : kelvane::extract::TextSink {
    std::string log;
    std::size_t textBytes = 0;
    std::size_t members = 0;
    std::string ownText;
    void beginMember(std::string_view name) override
    {
        ++members;
        log += "M" + std::string(name) + "\n";
    }
    void text(std::string_view bytes) override
    {
        textBytes += bytes.size();
        if (members == 0)
            ownText.append(bytes);
        log += "T" + std::string(bytes) + "\n";
    }
    void memberStatus(kelvane::ExtractStatus status, std::string_view reason) override
    {
        if (reason.empty())
            fail("a member's status without a reason");
        log += "S" + std::to_string(static_cast<int>(status)) + std::string(reason) + "\n";
    }
};

bool validUtf8(std::string_view text)
{
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
        UChar32 point;
        U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), point);
        if (point < 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kelvane::extract::ExtractLimits limits;
    limits.outputBytes = 256 * 1024;
    limits.maxArchiveBytes = 16u << 20;
    limits.maxMemberInMemory = 4u << 20;
    limits.maxMembers = 1000;
    limits.readPdf = false;
    Recorder first;
    const auto outcome = kelvane::extract::extractBytes(input, first, limits);
    if (first.textBytes > limits.outputBytes)
        fail("more text than the output limit");
    if (first.members > limits.maxMembers)
        fail("more members than the limit");
    if (outcome.status != kelvane::ExtractStatus::Ok && outcome.reason.empty())
        fail("an outcome that is not ok without a reason");
    if (first.members == 0 && !validUtf8(first.ownText))
        fail("a document's text that is not UTF-8");
    Recorder second;
    const auto again = kelvane::extract::extractBytes(input, second, limits);
    if (again.status != outcome.status || again.reason != outcome.reason || second.log != first.log)
        fail("a second run that differs");
    return 0;
}
