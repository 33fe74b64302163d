#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// How the text to find is read.
enum class TTextMode {
    /// One literal text.
    Text,
    /// Words and phrases combined with AND, OR, NOT, NEAR and parentheses (TTextQuery).
    Query,
    /// A regular expression matched against the whole decoded text of a file.
    Regex,
};

/// NEAR without a distance: at most this many other words between the two.
inline constexpr int kDefaultNearDistance = 10;
/// The largest distance NEAR/N takes.
inline constexpr int kMaxNearDistance = 1000000;

/// One word or phrase of a query, in the form it is compared in: upper-cased (full Unicode mapping) unless the
/// search is case-sensitive, and in a phrase every run of white space (line breaks included) written as one blank.
struct TQueryTerm {
    std::string Folded;
    /// It was quoted: its words match across any run of white space.
    bool Phrase = false;
    /// It stands outside every NOT: a file's hit of it is shown.
    bool Positive = false;
};

/// A node of a parsed query: a term, or an operator over other nodes (indices into TTextQuery::Nodes).
struct TQueryNode {
    enum class Kind { Term, And, Or, Not, Near };
    Kind Type = Kind::Term;
    /// Term and Near (both sides): indices into TTextQuery::Terms.
    int Term = -1;
    int OtherTerm = -1;
    /// Near: the most other words that may stand between the two terms.
    int Distance = kDefaultNearDistance;
    std::vector<int> Children;
};

/// A parsed query. Terms separated by blanks must all occur (AND, also written out); "a|b" or "a OR b": either;
/// "-a" or "NOT a": the file must not hold it; a quoted phrase; parentheses group; "a NEAR/N b" (N by default 10):
/// both occur with at most N other words between them. NOT binds tightest, then NEAR, then OR, then AND. The
/// operator words count only in capitals; quoted, they are words to find. A term is found anywhere in the text
/// (inside longer words too) unless the search asks for whole words. Immutable once made: every thread may read it.
class TTextQuery {
public:
    /// Parses `text`. `caseSensitive` decides how the terms are folded. Returns nothing when the query is empty,
    /// malformed, or matches a file that holds none of its terms (only negative terms), with the message saying
    /// what and where (positions count characters from 1) in `error` when given.
    static std::optional<TTextQuery> Parse(std::string_view text, bool caseSensitive, std::string* error = nullptr);

    /// A query of the one term `folded`, already in its compared form (a literal text that keeps its spacing).
    static TTextQuery Literal(std::string folded);

    const std::vector<TQueryTerm>& Terms() const { return m_terms; }
    const std::vector<TQueryNode>& Nodes() const { return m_nodes; }
    int Root() const { return m_root; }
    /// Some phrase holds white space: the text is compared with its runs of white space written as one blank.
    bool CollapsesWhiteSpace() const { return m_collapses; }
    /// Some node is a NEAR: the words of the text are counted.
    bool HasNear() const { return m_hasNear; }

    /// Whether a file matches, given which terms it holds and (for NEAR nodes) which NEAR nodes hold.
    bool Evaluate(const std::vector<bool>& termFound, const std::vector<bool>& nearHolds) const;

private:
    friend class QueryParser;
    std::vector<TQueryTerm> m_terms;
    std::vector<TQueryNode> m_nodes;
    int m_root = -1;
    bool m_collapses = false;
    bool m_hasNear = false;
};

/// True for the characters a query counts as white space: ASCII blanks and controls TAB to CR, NEL, no-break
/// space and the other Unicode spaces, line and paragraph separators.
bool IsQueryWhiteSpace(char32_t c);

/// True for the characters that make up words (for whole words and NEAR): letters, digits, combining marks and "_".
bool IsQueryWordChar(char32_t c);

} // namespace kelvane
