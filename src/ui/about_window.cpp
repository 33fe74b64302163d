#include "ui/about_window.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

#include "ui/form_font.h"
#include "ui/product_info.h"
#include "ui/product_pages.h"

// The images are compiled into this library; a static library must ask for them to be registered.
static void registerImages()
{
    Q_INIT_RESOURCE(images);
}

namespace kelvane {

namespace {

constexpr int kClientWidth = 306;
constexpr int kClientHeight = 226;
const QColor kLinkBlue(0, 0, 255);

// Room for the texts right of the logo, up to the window's right margin.
constexpr int kTextLeft = 80;
constexpr int kTextRight = kClientWidth - 8;

QLabel* placeLabel(QWidget* window, const char* name, int left, int top, int width, int height)
{
    auto* label = PlaceControl<QLabel>(window, name, left, top, width, height);
    return label;
}

// A label's text set at show time: it takes the room it needs, up to the window's right margin; a longer text is
// cut in its middle and shown whole in the tooltip.
void setFittedText(QLabel* label, const QString& text)
{
    const int room = kTextRight - label->x();
    const int needed = label->fontMetrics().horizontalAdvance(text) + 2;
    if (needed <= room) {
        label->setText(text);
        label->setToolTip(QString());
        label->resize(std::max(needed, label->width()), std::max(label->height(), label->sizeHint().height()));
        return;
    }
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, room - 2));
    label->setToolTip(text);
    label->resize(room, std::max(label->height(), label->sizeHint().height()));
}

} // namespace

QPixmap ProductLogo()
{
    registerImages();
    return QPixmap(QStringLiteral(":/kelvane/logo.png"));
}

QIcon ProductIcon()
{
    registerImages();
    return QIcon(QStringLiteral(":/kelvane/icon.png"));
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(kClientWidth, kClientHeight);
    UseWindowLook(this);
    setWindowIcon(ProductIcon());
    m_openUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    createControls();
}

void TForm2::createControls()
{
    Image1 = placeLabel(this, "Image1", 8, 16, 60, 58);
    Image1->setPixmap(ProductLogo());
    Image1->setAlignment(Qt::AlignCenter);

    Label1 = placeLabel(this, "Label1", kTextLeft, 15, 82, 20);
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    Label1->setFont(nameFont);
    Label1->setText(QStringLiteral("ProgName"));

    Label2 = placeLabel(this, "Label2", kTextLeft, 38, 55, 16);
    Label2->setText(QStringLiteral("version x.x"));
    Label3 = placeLabel(this, "Label3", kTextLeft, 59, 68, 16);

    Label6 = placeLabel(this, "Label6", kTextLeft, 80, 108, 16);
    QPalette link = Label6->palette();
    link.setColor(QPalette::WindowText, kLinkBlue);
    Label6->setPalette(link);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->setAttribute(Qt::WA_Hover);
    Label6->installEventFilter(this);

    Button1 = PlaceControl<QPushButton>(this, "Button1", 224, 194, 75, 25);
    Button1->setText(QStringLiteral("OK"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm2::FormShow()
{
    setFittedText(Label1, QString::fromLatin1(ProductInfo::ProductName));
    setFittedText(Label2,
        QStringLiteral("version ") + QString::fromLatin1(ProductInfo::ProductVersion) + QStringLiteral(".0"));
    setFittedText(Label3,
        QStringLiteral("\u00A9 ") + QString::fromLatin1(ProductInfo::ProductYear) + QLatin1Char(' ')
            + QString::fromLatin1(ProductInfo::CopyrightHolder));
    // The address as the user would type it: a local page by its path.
    const QUrl site = WebSiteAddress();
    setFittedText(Label6, site.isLocalFile() ? site.toLocalFile() : site.toString());
}

void TForm2::Button1Click()
{
    hide();
}

void TForm2::Label6Click()
{
    m_openUrl(WebSiteAddress());
}

namespace {

// The link's style is set, not added to: underlined alone, or plain.
void setLinkStyle(QLabel* link, bool underlined)
{
    QFont font = link->font();
    font.setBold(false);
    font.setItalic(false);
    font.setStrikeOut(false);
    font.setUnderline(underlined);
    link->setFont(font);
}

} // namespace

void TForm2::Label6MouseEnter()
{
    setLinkStyle(Label6, true);
}

void TForm2::Label6MouseLeave()
{
    setLinkStyle(Label6, false);
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    FormShow();
    // Centred on the screen at every show.
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label6) {
        switch (event->type()) {
        case QEvent::Enter:
            Label6MouseEnter();
            break;
        case QEvent::Leave:
            Label6MouseLeave();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
                && Label6->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                Label6Click();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kelvane
