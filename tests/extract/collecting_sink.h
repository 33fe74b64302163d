#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract/extract_document.h"

namespace kelvane::testing {

/// Keeps what an extraction wrote: the file's own text and each member with its text and outcome.
class CollectingSink final : public extract::TextSink {
public:
    struct Part {
        std::string member;
        std::string text;
        ExtractStatus status = ExtractStatus::Ok;
        std::string reason;
    };
    void beginMember(std::string_view name) override { parts.push_back({ std::string(name), {}, {}, {} }); }
    void text(std::string_view bytes) override
    {
        if (parts.empty())
            parts.push_back({});
        parts.back().text.append(bytes);
        total += bytes.size();
    }
    void memberStatus(ExtractStatus status, std::string_view reason) override
    {
        if (parts.empty())
            parts.push_back({});
        parts.back().status = status;
        parts.back().reason = std::string(reason);
    }
    const Part* find(std::string_view member) const
    {
        for (const auto& part : parts)
            if (part.member == member)
                return &part;
        return nullptr;
    }
    std::string allText() const
    {
        std::string all;
        for (const auto& part : parts)
            all += part.text;
        return all;
    }

    std::vector<Part> parts;
    std::size_t total = 0;
};

} // namespace kelvane::testing
