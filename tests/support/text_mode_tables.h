#pragma once

// The modes whose tables every front end's tests run alike: a shared runner takes each in turn.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "query_cases.h"
#include "regex_cases.h"
#include "text_cases.h"

namespace kelvane::testing {

inline const std::vector<TextModeTable>& TextModeTables()
{
    static const std::vector<TextModeTable> tables {
        { "Query", TTextMode::Query, "--query", AddQueryTree, QueryCases, RefusedQueries },
        { "Regex", TTextMode::Regex, "--regex", AddRegexTree, RegexCases, RefusedRegexes },
    };
    return tables;
}

/// How a test's output names the mode it runs.
inline void PrintTo(const TextModeTable& table, std::ostream* out) { *out << table.name; }

/// A parameterised test's name for the mode it runs.
struct TextModeName {
    std::string operator()(const ::testing::TestParamInfo<TextModeTable>& info) const { return info.param.name; }
};

} // namespace kelvane::testing
