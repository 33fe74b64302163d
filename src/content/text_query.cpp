#include "content/text_query.h"

#include <unicode/uchar.h>

#include "content/upper_case.h"
#include "content/utf8.h"

namespace kelvane {

namespace {

// Deeper nesting than this is refused rather than parsed on an ever deeper stack.
constexpr int kMaxNesting = 200;

struct Token {
    enum class Kind { Word, Phrase, Open, Close, Or, And, Not, Near, End };
    Kind type = Kind::End;
    std::string text;
    int distance = kDefaultNearDistance;
    std::size_t position = 0; // characters from 1
};

bool isSpecial(char32_t c) { return c == '(' || c == ')' || c == '|' || c == '"'; }

std::string at(std::size_t position) { return " at position " + std::to_string(position); }

// The query cut into tokens; false with the message when a phrase is left open or NEAR/ has no number.
bool tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error)
{
    struct Char {
        char32_t c;
        std::size_t begin, end;
    };
    std::vector<Char> chars;
    for (std::size_t i = 0; i < text.size();) {
        std::int32_t c = 0;
        const std::size_t length = NextUtf8Char(text, i, c);
        chars.push_back({ c < 0 ? char32_t(0xFFFD) : static_cast<char32_t>(c), i, i + length });
        i += length;
    }
    auto bytes = [&](std::size_t from, std::size_t to) {
        return from >= to ? std::string()
                          : std::string(text.substr(chars[from].begin, chars[to - 1].end - chars[from].begin));
    };
    for (std::size_t k = 0; k < chars.size();) {
        const char32_t c = chars[k].c;
        const std::size_t position = k + 1;
        if (IsQueryWhiteSpace(c)) {
            ++k;
        } else if (c == '(' || c == ')' || c == '|') {
            tokens.push_back({ c == '(' ? Token::Kind::Open
                    : c == ')'          ? Token::Kind::Close
                                        : Token::Kind::Or,
                {}, kDefaultNearDistance, position });
            ++k;
        } else if (c == '"') {
            std::size_t end = k + 1;
            while (end < chars.size() && chars[end].c != '"')
                ++end;
            if (end == chars.size()) {
                error = "missing closing quote for the phrase" + at(position);
                return false;
            }
            tokens.push_back({ Token::Kind::Phrase, bytes(k + 1, end), kDefaultNearDistance, position });
            k = end + 1;
        } else {
            std::size_t end = k;
            while (end < chars.size() && !IsQueryWhiteSpace(chars[end].c) && !isSpecial(chars[end].c))
                ++end;
            // A leading "-" negates what follows: the rest of the word, or a group or phrase right after it.
            std::size_t start = k;
            while (start < end && chars[start].c == '-') {
                tokens.push_back({ Token::Kind::Not, {}, kDefaultNearDistance, start + 1 });
                ++start;
            }
            const std::string word = bytes(start, end);
            Token token { Token::Kind::Word, word, kDefaultNearDistance, start + 1 };
            if (start == end) {
                k = end;
                continue;
            }
            if (word == "OR") {
                token.type = Token::Kind::Or;
            } else if (word == "AND") {
                token.type = Token::Kind::And;
            } else if (word == "NOT") {
                token.type = Token::Kind::Not;
            } else if (word == "NEAR") {
                token.type = Token::Kind::Near;
            } else if (word.rfind("NEAR/", 0) == 0) {
                const std::string number = word.substr(5);
                long long value = 0;
                bool valid = !number.empty() && number.size() <= 7;
                for (const char digit : number) {
                    valid = valid && digit >= '0' && digit <= '9';
                    value = value * 10 + (digit - '0');
                }
                if (!valid || value > kMaxNearDistance) {
                    error = "'NEAR/' needs a number of words from 0 to " + std::to_string(kMaxNearDistance)
                        + at(position);
                    return false;
                }
                token.type = Token::Kind::Near;
                token.distance = static_cast<int>(value);
            }
            tokens.push_back(std::move(token));
            k = end;
        }
    }
    tokens.push_back({ Token::Kind::End, {}, kDefaultNearDistance, chars.size() + 1 });
    return true;
}

std::string spelled(const Token& token)
{
    switch (token.type) {
    case Token::Kind::Or:
        return token.text.empty() ? "'|'" : "'OR'";
    case Token::Kind::And:
        return "'AND'";
    case Token::Kind::Not:
        return token.text.empty() ? "'-'" : "'NOT'";
    case Token::Kind::Near:
        return "'NEAR'";
    case Token::Kind::Close:
        return "')'";
    default:
        return "'" + token.text + "'";
    }
}

} // namespace

// Recursive descent over the tokens; every node goes into the query's node list.
class QueryParser {
public:
    QueryParser(std::vector<Token> tokens, bool caseSensitive, TTextQuery& query)
        : m_tokens(std::move(tokens))
        , m_caseSensitive(caseSensitive)
        , m_query(query)
    {
    }

    bool parse(std::string& error)
    {
        if (peek().type == Token::Kind::End) {
            error = "the query is empty";
            return false;
        }
        m_query.m_root = parseAnd();
        if (m_failed) {
            error = m_error;
            return false;
        }
        if (peek().type == Token::Kind::Close) {
            error = "')' without its '('" + at(peek().position);
            return false;
        }
        return true;
    }

private:
    const Token& peek() const { return m_tokens[m_next]; }
    const Token& take() { return m_tokens[m_next++]; }

    int fail(std::string message)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = std::move(message);
        }
        // Stop consuming: every caller sees End from here on.
        m_next = m_tokens.size() - 1;
        return -1;
    }

    bool startsOperand(const Token& token) const
    {
        return token.type == Token::Kind::Word || token.type == Token::Kind::Phrase || token.type == Token::Kind::Open
            || token.type == Token::Kind::Not;
    }

    int addNode(TQueryNode node)
    {
        m_query.m_nodes.push_back(std::move(node));
        return static_cast<int>(m_query.m_nodes.size()) - 1;
    }

    int parseAnd()
    {
        std::vector<int> items;
        const std::size_t startPosition = peek().position;
        while (!m_failed && peek().type != Token::Kind::End && peek().type != Token::Kind::Close) {
            if (peek().type == Token::Kind::And) {
                const Token& op = take();
                if (items.empty() || !startsOperand(peek()))
                    return fail("'AND'" + at(op.position) + " needs a term on each side");
                continue;
            }
            if (peek().type == Token::Kind::Or)
                return fail(spelled(peek()) + at(peek().position) + " needs a term on each side");
            items.push_back(parseOr());
        }
        if (m_failed)
            return -1;
        if (items.empty())
            return fail("empty parentheses" + at(startPosition > 1 ? startPosition - 1 : startPosition));
        if (items.size() == 1)
            return items.front();
        TQueryNode node;
        node.Type = TQueryNode::Kind::And;
        node.Children = std::move(items);
        return addNode(std::move(node));
    }

    int parseOr()
    {
        std::vector<int> items { parseUnary() };
        while (!m_failed && peek().type == Token::Kind::Or) {
            const Token& op = take();
            if (!startsOperand(peek()))
                return fail(spelled(op) + at(op.position) + " needs a term on each side");
            items.push_back(parseUnary());
        }
        if (m_failed)
            return -1;
        if (items.size() == 1)
            return items.front();
        TQueryNode node;
        node.Type = TQueryNode::Kind::Or;
        node.Children = std::move(items);
        return addNode(std::move(node));
    }

    int parseUnary()
    {
        if (peek().type != Token::Kind::Not)
            return parseNear();
        const Token& op = take();
        if (!startsOperand(peek()))
            return fail(spelled(op) + at(op.position) + " needs a term after it");
        ++m_negations;
        const int inner = parseUnary();
        --m_negations;
        if (m_failed)
            return -1;
        TQueryNode node;
        node.Type = TQueryNode::Kind::Not;
        node.Children = { inner };
        return addNode(std::move(node));
    }

    int parseNear()
    {
        const int first = parsePrimary();
        if (m_failed || peek().type != Token::Kind::Near)
            return first;
        std::vector<int> pairs;
        int left = first;
        while (!m_failed && peek().type == Token::Kind::Near) {
            const Token& op = take();
            const bool rightIsTerm = peek().type == Token::Kind::Word || peek().type == Token::Kind::Phrase;
            if (m_query.m_nodes[static_cast<std::size_t>(left)].Type != TQueryNode::Kind::Term || !rightIsTerm)
                return fail("'NEAR'" + at(op.position) + " needs a word or a phrase on each side");
            const int right = parsePrimary();
            if (m_failed)
                return -1;
            TQueryNode node;
            node.Type = TQueryNode::Kind::Near;
            node.Term = m_query.m_nodes[static_cast<std::size_t>(left)].Term;
            node.OtherTerm = m_query.m_nodes[static_cast<std::size_t>(right)].Term;
            node.Distance = op.distance;
            pairs.push_back(addNode(std::move(node)));
            left = right;
        }
        m_query.m_hasNear = true;
        if (pairs.size() == 1)
            return pairs.front();
        TQueryNode node;
        node.Type = TQueryNode::Kind::And;
        node.Children = std::move(pairs);
        return addNode(std::move(node));
    }

    int parsePrimary()
    {
        const Token& token = take();
        switch (token.type) {
        case Token::Kind::Open: {
            if (++m_depth > kMaxNesting)
                return fail("parentheses nested too deeply" + at(token.position));
            const int inner = parseAnd();
            --m_depth;
            if (m_failed)
                return -1;
            if (peek().type != Token::Kind::Close)
                return fail("missing ')' for the '('" + at(token.position));
            take();
            return inner;
        }
        case Token::Kind::Word:
        case Token::Kind::Phrase:
            return addTerm(token);
        case Token::Kind::Close:
            return fail("')' without its '('" + at(token.position));
        case Token::Kind::End:
            return fail("the query ends where a term is needed");
        default:
            return fail(spelled(token) + at(token.position) + " needs a term on each side");
        }
    }

    int addTerm(const Token& token)
    {
        std::string compared;
        bool hasSpace = false;
        if (token.type == Token::Kind::Phrase) {
            // The phrase's words, one blank between each two.
            bool pendingSpace = false;
            for (std::size_t i = 0; i < token.text.size();) {
                std::int32_t c = 0;
                const std::size_t length = NextUtf8Char(token.text, i, c);
                if (c >= 0 && IsQueryWhiteSpace(static_cast<char32_t>(c))) {
                    pendingSpace = !compared.empty();
                } else {
                    if (pendingSpace) {
                        compared.push_back(' ');
                        hasSpace = true;
                    }
                    pendingSpace = false;
                    compared.append(token.text, i, length);
                }
                i += length;
            }
            if (compared.empty())
                return fail("empty phrase" + at(token.position));
        } else {
            compared = token.text;
        }
        if (!m_caseSensitive) {
            std::string upper;
            Utf8UpperCase(compared, upper);
            compared = std::move(upper);
        }
        m_query.m_collapses = m_query.m_collapses || hasSpace;
        int index = -1;
        for (std::size_t k = 0; k < m_query.m_terms.size(); ++k) {
            if (m_query.m_terms[k].Folded == compared)
                index = static_cast<int>(k);
        }
        if (index < 0) {
            m_query.m_terms.push_back({ compared, token.type == Token::Kind::Phrase, false });
            index = static_cast<int>(m_query.m_terms.size()) - 1;
        }
        if (m_negations == 0)
            m_query.m_terms[static_cast<std::size_t>(index)].Positive = true;
        TQueryNode node;
        node.Type = TQueryNode::Kind::Term;
        node.Term = index;
        return addNode(std::move(node));
    }

    std::vector<Token> m_tokens;
    std::size_t m_next = 0;
    bool m_caseSensitive;
    TTextQuery& m_query;
    int m_depth = 0;
    int m_negations = 0;
    bool m_failed = false;
    std::string m_error;
};

std::optional<TTextQuery> TTextQuery::Parse(std::string_view text, bool caseSensitive, std::string* error)
{
    std::string message;
    std::vector<Token> tokens;
    TTextQuery query;
    bool parsed = tokenize(text, tokens, message);
    if (parsed) {
        QueryParser parser(std::move(tokens), caseSensitive, query);
        parsed = parser.parse(message);
    }
    if (parsed) {
        // A file holding none of the terms must not match: such a query would list every file.
        const std::vector<bool> none(query.m_terms.size(), false);
        const std::vector<bool> noNear(query.m_nodes.size(), false);
        if (query.Evaluate(none, noNear)) {
            message = "the query needs a word or a phrase that must occur: NOT and '-' alone would match every "
                      "file without it";
            parsed = false;
        }
    }
    if (!parsed) {
        if (error != nullptr)
            *error = std::move(message);
        return std::nullopt;
    }
    return query;
}

TTextQuery TTextQuery::Literal(std::string folded)
{
    TTextQuery query;
    query.m_terms.push_back({ std::move(folded), false, true });
    TQueryNode node;
    node.Term = 0;
    query.m_nodes.push_back(node);
    query.m_root = 0;
    return query;
}

bool TTextQuery::Evaluate(const std::vector<bool>& termFound, const std::vector<bool>& nearHolds) const
{
    // Children come before their parents in the node list, so one pass in order evaluates them all.
    std::vector<bool> value(m_nodes.size(), false);
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        const TQueryNode& node = m_nodes[k];
        switch (node.Type) {
        case TQueryNode::Kind::Term:
            value[k] = termFound[static_cast<std::size_t>(node.Term)];
            break;
        case TQueryNode::Kind::Near:
            value[k] = nearHolds[k];
            break;
        case TQueryNode::Kind::Not:
            value[k] = !value[static_cast<std::size_t>(node.Children.front())];
            break;
        case TQueryNode::Kind::And:
        case TQueryNode::Kind::Or: {
            const bool isAnd = node.Type == TQueryNode::Kind::And;
            bool result = isAnd;
            for (const int child : node.Children)
                result = isAnd ? result && value[static_cast<std::size_t>(child)]
                               : result || value[static_cast<std::size_t>(child)];
            value[k] = result;
            break;
        }
        }
    }
    return m_root >= 0 && value[static_cast<std::size_t>(m_root)];
}

bool IsQueryWhiteSpace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsQueryWordChar(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || u_isdigit(code) || (U_GET_GC_MASK(code) & U_GC_M_MASK) != 0;
}

} // namespace kelvane
