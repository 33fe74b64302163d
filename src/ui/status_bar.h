#pragma once

#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

namespace kelvane {

/// A status bar of fixed-width panels laid out from the left; the last panel also takes whatever room the bar
/// has beyond the panels' widths. Each panel shows one line of text; a panel may have its own text colour, and
/// is then drawn at its left edge, 2 pixels below its top.
class StatusPanelBar : public QWidget {
    Q_OBJECT

public:
    explicit StatusPanelBar(QWidget* parent = nullptr);

    /// Appends a panel `width` pixels wide; returns its index.
    int addPanel(int width);
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    int panelWidth(int panel) const;
    /// Where the panel is drawn: its designed width, or for the last panel the rest of the bar if that is wider.
    QRect panelRect(int panel) const;

    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;

    /// Draws the panel's text in `color` instead of the window text colour.
    void setPanelTextColor(int panel, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Panel {
        int width = 0;
        QString text;
        QColor color; // invalid: the palette's window text
    };
    bool validPanel(int panel) const { return panel >= 0 && panel < panelCount(); }

    std::vector<Panel> m_panels;
};

} // namespace kelvane
