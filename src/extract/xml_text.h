#pragma once

#include <memory>
#include <string_view>

#include "extract/extract_context.h"

namespace kelvane::extract {

/// Which elements of an XML member hold the text.
enum class XmlDialect {
    /// Office Open XML parts: the text runs (<w:t>, <a:t>, <t>) and the values of sheet cells that are not shared
    /// strings.
    OfficeOpen,
    /// OpenDocument content: everything inside <office:body>.
    OpenDocument,
    /// XHTML chapters of an e-book: everything but scripts and styles.
    Xhtml,
};

/// A streaming reader of one XML member that writes its text to the context. Entities are never expanded: a
/// document that declares any is refused as damaged, and no external entity or DTD is ever loaded.
class XmlText {
public:
    XmlText(XmlDialect dialect, ExtractContext& context);
    ~XmlText();
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;

    /// Feeds the next bytes; false once the member is refused, broken or the output is full.
    bool feed(std::string_view bytes);
    /// Ends the member; the outcome of the whole member.
    ExtractOutcome finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace kelvane::extract
