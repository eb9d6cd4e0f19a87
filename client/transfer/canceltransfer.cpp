#include "client/transfer/canceltransfer.h"

#include "client/shell/layout.h"
#include "client/shell/mainwindow.h"
#include "client/transfer/transfertexts.h"

#include <QPushButton>
#include <QWindow>

namespace {

// The design width (1560) gives way to the Disconnect button's width on loading.
constexpr float DesignHeight = 345;
constexpr float ButtonLeft = 30;
constexpr float ButtonTop = 30;
constexpr float ButtonWidth = 975;
constexpr float ButtonHeight = 300;

} // namespace

CancelTransfer::CancelTransfer(Main& main, std::function<void()> onCancel)
    // No parent: the main window is disabled for the whole run, and a child window
    // would be disabled with it. No frame, no task bar entry.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_main(main)
{
    setObjectName(QStringLiteral("CancelTransfer"));
    setWindowTitle(TransferTexts::Title);
    UseProgramFont(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::red);
    setPalette(pal);
    setAutoFillBackground(true);

    const float tpp = main.twipsPerPixel();
    cmdCancel = new QPushButton(TransferTexts::Cancel, this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    QFont bold = cmdCancel->font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    cmdCancel->setFont(bold);
    QPalette grey = cmdCancel->palette();
    grey.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
    cmdCancel->setPalette(grey);
    cmdCancel->setGeometry(
        ToPixels(TwipsRect{ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight}, tpp));
    connect(cmdCancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });

    const Place p = PlaceOver(main);
    setGeometry(ToPixels(TwipsRect{p.left, p.top, p.width, DesignHeight}, tpp));

    // Kept above the main window it belongs to, without being above every window.
    winId();
    if (QWindow* mine = windowHandle(); mine && main.windowHandle())
        mine->setTransientParent(main.windowHandle());
}

CancelTransfer::Place CancelTransfer::PlaceOver(Main& main)
{
    const float tpp = main.twipsPerPixel();
    const QRect d = main.cmdDisconnect->geometry();
    const WindowTwips w = main.windowTwips();
    Place p;
    p.left = main.windowLeft() + d.x() * tpp + 15;
    p.top = main.windowTop() + (w.outerHeight - w.clientHeight) + d.y() * tpp - 90;
    p.width = d.width() * tpp + 60;
    return p;
}
