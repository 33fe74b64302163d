#include "ui/status_bar.h"

#include <algorithm>

#include <QPainter>

namespace kelvane {

namespace {

constexpr int kTextMargin = 2;
constexpr int kOwnColorTop = 2;

} // namespace

StatusPanelBar::StatusPanelBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int StatusPanelBar::addPanel(int width)
{
    m_panels.push_back(Panel { width, {}, {} });
    update();
    return panelCount() - 1;
}

int StatusPanelBar::panelWidth(int panel) const
{
    return validPanel(panel) ? m_panels[static_cast<std::size_t>(panel)].width : 0;
}

void StatusPanelBar::setPanelText(int panel, const QString& text)
{
    if (!validPanel(panel))
        return;
    Panel& target = m_panels[static_cast<std::size_t>(panel)];
    if (target.text == text)
        return;
    target.text = text;
    update();
}

QRect StatusPanelBar::panelRect(int panel) const
{
    if (!validPanel(panel))
        return {};
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += m_panels[static_cast<std::size_t>(i)].width;
    int width = m_panels[static_cast<std::size_t>(panel)].width;
    if (panel == panelCount() - 1)
        width = std::max(width, this->width() - left);
    return { left, 0, width, height() };
}

QString StatusPanelBar::panelText(int panel) const
{
    return validPanel(panel) ? m_panels[static_cast<std::size_t>(panel)].text : QString();
}

void StatusPanelBar::setPanelTextColor(int panel, const QColor& color)
{
    if (!validPanel(panel))
        return;
    m_panels[static_cast<std::size_t>(panel)].color = color;
    update();
}

QSize StatusPanelBar::sizeHint() const
{
    int width = 0;
    for (const Panel& panel : m_panels)
        width += panel.width;
    return { width, fontMetrics().height() + 8 };
}

void StatusPanelBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colors = palette();
    for (int i = 0; i < panelCount(); ++i) {
        const Panel& panel = m_panels[static_cast<std::size_t>(i)];
        const QRect frame = panelRect(i).adjusted(0, 1, -2, -1);
        // A sunken panel: dark top and left edges, light bottom and right edges.
        painter.setPen(colors.color(QPalette::Mid));
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(colors.color(QPalette::Light));
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());

        if (panel.text.isEmpty())
            continue;
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        painter.save();
        painter.setClipRect(inside);
        if (panel.color.isValid()) {
            painter.setPen(panel.color);
            const QRect textRect(inside.left(), frame.top() + kOwnColorTop, inside.width(), inside.height());
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, panel.text);
        } else {
            painter.setPen(colors.color(QPalette::WindowText));
            const QRect textRect = inside.adjusted(kTextMargin, 0, -kTextMargin, 0);
            const QString shown = fontMetrics().elidedText(panel.text, Qt::ElideRight, textRect.width());
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        }
        painter.restore();
    }
}

} // namespace kelvane
