#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

class QPainter;

namespace kelvane {

/// A status bar of fixed-width panels laid out from the left; the last panel also takes whatever room the bar
/// has beyond the panels' widths. Each panel shows one line of text, or is drawn by its owner through
/// `OnDrawPanel`. A click with the left button is reported with its position.
class StatusPanelBar : public QWidget {
    Q_OBJECT

public:
    explicit StatusPanelBar(QWidget* parent = nullptr);

    /// Appends a panel `width` pixels wide; returns its index.
    int addPanel(int width);
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    int panelWidth(int panel) const;
    /// Gives `panel` a new width (at least 0); the panels right of it move along.
    void setPanelWidth(int panel, int width);
    /// Where the panel is drawn: its designed width, or for the last panel the rest of the bar if that is wider. A
    /// panel between the first and the last widens to the left when its text needs it.
    QRect panelRect(int panel) const;

    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;

    /// An owner-drawn panel gets its sunken frame from the bar; what is inside is drawn by `OnDrawPanel`.
    void setPanelOwnerDrawn(int panel, bool ownerDrawn);
    bool panelOwnerDrawn(int panel) const;

    /// Draws the inside of an owner-drawn panel: the painter, the panel's index, the rectangle inside its frame.
    std::function<void(QPainter&, int, const QRect&)> OnDrawPanel;

    QSize sizeHint() const override;

Q_SIGNALS:
    /// The left button was pressed and released on the bar, at `position` in the bar's coordinates.
    void clicked(const QPoint& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Panel {
        int width = 0;
        QString text;
        bool ownerDrawn = false;
    };
    bool validPanel(int panel) const { return panel >= 0 && panel < panelCount(); }

    std::vector<Panel> m_panels;
    bool m_pressed = false;
};

} // namespace kelvane
