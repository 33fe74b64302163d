#include "ui/status_bar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace kelvane {

namespace {

constexpr int kTextMargin = 2;
// What a panel's sunken frame and the margins around its text take of its width.
constexpr int kFrameAndMargins = 4 + 2 * kTextMargin;

} // namespace

StatusPanelBar::StatusPanelBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int StatusPanelBar::addPanel(int width)
{
    m_panels.push_back(Panel { width, {}, false });
    update();
    return panelCount() - 1;
}

int StatusPanelBar::panelWidth(int panel) const
{
    return validPanel(panel) ? m_panels[static_cast<std::size_t>(panel)].width : 0;
}

void StatusPanelBar::setPanelWidth(int panel, int width)
{
    if (!validPanel(panel) || m_panels[static_cast<std::size_t>(panel)].width == std::max(width, 0))
        return;
    m_panels[static_cast<std::size_t>(panel)].width = std::max(width, 0);
    update();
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
    // Each panel starts where its designed width puts it; the last one also takes the rest of the bar.
    std::vector<int> lefts(m_panels.size() + 1, 0);
    for (std::size_t i = 0; i < m_panels.size(); ++i)
        lefts[i + 1] = lefts[i] + m_panels[i].width;
    lefts.back() = std::max(lefts.back(), width());
    // A panel between the first and the last whose text is wider than the panel (a long elapsed time, a larger
    // font) takes the room it lacks from the panel on its left, which keeps at least half of its width; the panels
    // on its right, and so where a click falls, stay where they are.
    for (std::size_t i = 1; i + 1 < m_panels.size(); ++i) {
        const Panel& middle = m_panels[i];
        if (middle.ownerDrawn || middle.text.isEmpty())
            continue;
        // Measured as the painting elides it: to the fraction of a pixel, rounded up.
        const int needed
            = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(middle.text))) + kFrameAndMargins;
        const int lacking = needed - (lefts[i + 1] - lefts[i]);
        if (lacking > 0)
            lefts[i] -= std::min(lacking, (lefts[i] - lefts[i - 1]) / 2);
    }
    const auto at = static_cast<std::size_t>(panel);
    return { lefts[at], 0, lefts[at + 1] - lefts[at], height() };
}

QString StatusPanelBar::panelText(int panel) const
{
    return validPanel(panel) ? m_panels[static_cast<std::size_t>(panel)].text : QString();
}

void StatusPanelBar::setPanelOwnerDrawn(int panel, bool ownerDrawn)
{
    if (!validPanel(panel))
        return;
    m_panels[static_cast<std::size_t>(panel)].ownerDrawn = ownerDrawn;
    update();
}

bool StatusPanelBar::panelOwnerDrawn(int panel) const
{
    return validPanel(panel) && m_panels[static_cast<std::size_t>(panel)].ownerDrawn;
}

void StatusPanelBar::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void StatusPanelBar::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked(event->position().toPoint());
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

        const QRect inside = frame.adjusted(1, 1, -1, -1);
        if (panel.ownerDrawn) {
            if (OnDrawPanel) {
                painter.save();
                painter.setClipRect(inside);
                OnDrawPanel(painter, i, inside);
                painter.restore();
            }
            continue;
        }
        if (panel.text.isEmpty())
            continue;
        painter.save();
        painter.setClipRect(inside);
        painter.setPen(colors.color(QPalette::WindowText));
        const QRect textRect = inside.adjusted(kTextMargin, 0, -kTextMargin, 0);
        const QString shown = fontMetrics().elidedText(panel.text, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter.restore();
    }
}

} // namespace kelvane
