#include "extract/xml_text.h"

#include <string>

#include <expat.h>

namespace kelvane::extract {

struct XmlText::State {
    XML_Parser parser = nullptr;
    XmlDialect dialect;
    ExtractContext& context;
    // Depth inside the elements whose text counts (or, for XHTML, inside the ones whose text does not).
    int inside = 0;
    int skipped = 0;
    // Sheets: the current cell holds an index into the shared strings, not a text.
    bool sharedCell = false;
    bool refused = false;
    bool broken = false;
    std::string reason;

    State(XmlDialect d, ExtractContext& c)
        : dialect(d)
        , context(c)
    {
    }

    void emit(std::string_view text)
    {
        if (!context.write(text))
            XML_StopParser(parser, XML_FALSE);
    }
};

namespace {

std::string_view localName(const XML_Char* name)
{
    std::string_view whole(name);
    const auto colon = whole.rfind(':');
    return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
}

bool isXhtmlBlock(std::string_view name)
{
    static constexpr std::string_view kBlocks[] = { "p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
        "blockquote", "pre", "title", "dt", "dd", "section" };
    for (auto block : kBlocks)
        if (name == block)
            return true;
    return false;
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto& s = *static_cast<XmlText::State*>(data);
    const auto local = localName(name);
    switch (s.dialect) {
    case XmlDialect::OfficeOpen:
        if (local == "t") {
            ++s.inside;
        } else if (local == "v") {
            if (!s.sharedCell)
                ++s.inside;
        } else if (local == "c") {
            s.sharedCell = false;
            for (auto attribute = attributes; attribute[0]; attribute += 2)
                if (std::string_view(attribute[0]) == "t" && std::string_view(attribute[1]) == "s")
                    s.sharedCell = true;
        } else if (local == "tab") {
            s.emit("\t");
        } else if (local == "br" || local == "cr") {
            s.emit("\n");
        }
        break;
    case XmlDialect::OpenDocument:
        if (local == "body")
            ++s.inside;
        else if (s.inside > 0 && local == "s")
            s.emit(" ");
        else if (s.inside > 0 && local == "tab")
            s.emit("\t");
        else if (s.inside > 0 && local == "line-break")
            s.emit("\n");
        break;
    case XmlDialect::Xhtml:
        if (local == "script" || local == "style")
            ++s.skipped;
        break;
    }
}

void XMLCALL onEnd(void* data, const XML_Char* name)
{
    auto& s = *static_cast<XmlText::State*>(data);
    const auto local = localName(name);
    switch (s.dialect) {
    case XmlDialect::OfficeOpen:
        if (local == "t" || (local == "v" && !s.sharedCell)) {
            if (s.inside > 0)
                --s.inside;
        } else if (local == "p" || local == "si" || local == "row") {
            s.emit("\n");
        } else if (local == "c") {
            s.emit("\t");
        }
        break;
    case XmlDialect::OpenDocument:
        if (local == "body" && s.inside > 0)
            --s.inside;
        else if (s.inside > 0 && (local == "p" || local == "h" || local == "table-row"))
            s.emit("\n");
        else if (s.inside > 0 && local == "table-cell")
            s.emit("\t");
        break;
    case XmlDialect::Xhtml:
        if ((local == "script" || local == "style") && s.skipped > 0)
            --s.skipped;
        else if (isXhtmlBlock(local))
            s.emit("\n");
        break;
    }
}

void XMLCALL onText(void* data, const XML_Char* text, int length)
{
    auto& s = *static_cast<XmlText::State*>(data);
    const bool counts = s.dialect == XmlDialect::Xhtml ? s.skipped == 0 : s.inside > 0;
    if (counts && length > 0)
        s.emit(std::string_view(text, static_cast<std::size_t>(length)));
}

// Any entity declaration ends the member: nothing declared is ever expanded, so no entity bomb can grow.
void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
    const XML_Char*, const XML_Char*, const XML_Char*)
{
    auto& s = *static_cast<XmlText::State*>(data);
    s.refused = true;
    s.reason = "declares XML entities";
    XML_StopParser(s.parser, XML_FALSE);
}

// An entity the document names but does not define (XHTML's &nbsp; with an external DTD that is never read).
void XMLCALL onSkippedEntity(void* data, const XML_Char*, int)
{
    auto& s = *static_cast<XmlText::State*>(data);
    const bool counts = s.dialect == XmlDialect::Xhtml ? s.skipped == 0 : s.inside > 0;
    if (counts)
        s.emit(" ");
}

} // namespace

XmlText::XmlText(XmlDialect dialect, ExtractContext& context)
    : m_state(std::make_unique<State>(dialect, context))
{
    m_state->parser = XML_ParserCreate("UTF-8");
    if (!m_state->parser) {
        m_state->broken = true;
        m_state->reason = "out of memory";
        return;
    }
    XML_SetUserData(m_state->parser, m_state.get());
    XML_SetElementHandler(m_state->parser, onStart, onEnd);
    XML_SetCharacterDataHandler(m_state->parser, onText);
    XML_SetEntityDeclHandler(m_state->parser, onEntityDeclaration);
    XML_SetSkippedEntityHandler(m_state->parser, onSkippedEntity);
    XML_SetParamEntityParsing(m_state->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlText::~XmlText()
{
    if (m_state->parser)
        XML_ParserFree(m_state->parser);
}

bool XmlText::feed(std::string_view bytes)
{
    auto& s = *m_state;
    if (!s.parser || s.broken || s.refused || s.context.stopped())
        return false;
    if (XML_Parse(s.parser, bytes.data(), static_cast<int>(bytes.size()), XML_FALSE) == XML_STATUS_ERROR) {
        // A stop of our own (a refusal, the output limit) is not a fault of the document.
        if (s.refused || s.context.stopped())
            return false;
        s.broken = true;
        s.reason = XML_ErrorString(XML_GetErrorCode(s.parser));
        return false;
    }
    return !s.refused && !s.context.stopped();
}

ExtractOutcome XmlText::finish()
{
    auto& s = *m_state;
    if (s.parser && !s.broken && !s.refused && !s.context.stopped()
        && XML_Parse(s.parser, "", 0, XML_TRUE) == XML_STATUS_ERROR) {
        s.broken = true;
        s.reason = XML_ErrorString(XML_GetErrorCode(s.parser));
    }
    if (s.refused || s.broken)
        return { ExtractStatus::Damaged, s.reason.empty() ? std::string("bad XML") : s.reason };
    return {};
}

} // namespace kelvane::extract
