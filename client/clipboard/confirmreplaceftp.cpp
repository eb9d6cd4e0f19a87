/*
 * Builds a modal question from fixed positions, lets the caller fill in the name, size and date
 * labels, and hands back the pressed button's answer as text. The constructor creates every widget
 * and centres the window over the main one; oneItem() may then rearrange the buttons before ask()
 * runs. A press stores its text in m_answer and closes the dialog, and ask() returns that text. A
 * process-wide hook can take the place of the modal loop.
 */
#include "client/clipboard/confirmreplaceftp.h"

#include "client/clipboard/pastetexts.h"
#include "client/shell/layout.h"
#include "client/shell/mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

// Positions and sizes are in twips, turned into pixels by ToPixels; at 15 twips per pixel the
// dialog is 352 by 180 pixels.
constexpr float DesignWidth = 5280;
constexpr float DesignHeight = 2700;
constexpr float ButtonTop = 2100;
constexpr float ButtonWidth = 1140;
constexpr float ButtonHeight = 375;
// Four buttons of one size, evenly spaced.
constexpr float ButtonLeft[4] = {150, 1410, 2670, 3930};

// One hook serves all dialogs; as a function-local static it is constructed on first use.
ConfirmReplaceFTP::Hook& HookSlot()
{
    static ConfirmReplaceFTP::Hook hook;
    return hook;
}

} // namespace

void ConfirmReplaceFTP::setHook(Hook hook)
{
    HookSlot() = std::move(hook);
}

ConfirmReplaceFTP::ConfirmReplaceFTP(Main& main)
    : QDialog(&main, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ConfirmReplaceFTP"));
    setWindowTitle(PasteTexts::ReplaceCaption);
    setModal(true);
    UseProgramFont(this);
    const float tpp = main.twipsPerPixel();
    auto place = [tpp](QWidget* w, float x, float y, float width, float height) {
        w->setGeometry(ToPixels(TwipsRect{x, y, width, height}, tpp));
    };
    auto label = [&](const char* name, const QString& text, float x, float y, float width) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        place(l, x, y, width, 240);
        return l;
    };
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("imgWarning"));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    place(image, 150, 150, 480, 480);
    label("lblContains", PasteTexts::AlreadyContains, 750, 150, 4400);
    lblFName = label("lblFName", QString(), 750, 390, 4400);
    QFont bold = lblFName->font();
    bold.setBold(true);
    lblFName->setFont(bold);
    label("lblWouldReplace", PasteTexts::WouldReplace, 750, 690, 4400);
    const QPixmap file = style()->standardIcon(QStyle::SP_FileIcon).pixmap(24, 24);
    // The tops match those of the two size labels, so each picture stands beside its file's
    // details.
    for (float top : {960.f, 1560.f}) {
        auto* picture = new QLabel(this);
        picture->setPixmap(file);
        place(picture, 900, top, 360, 360);
    }
    lblSizeDest = label("lblSizeDest", QString(), 1380, 960, 3700);
    lblDateDest = label("lblDateDest", QString(), 1380, 1170, 3700);
    label("lblWithThis", PasteTexts::WithThisOne, 750, 1350, 4400);
    lblSizeSrc = label("lblSizeSrc", QString(), 1380, 1560, 3700);
    lblDateSrc = label("lblDateSrc", QString(), 1380, 1770, 3700);

    const QString captions[4] = {PasteTexts::ButtonYes, PasteTexts::ButtonYesToAll,
                                 PasteTexts::ButtonNo, PasteTexts::ButtonCancel};
    const QString answers[4] = {PasteTexts::AnswerYes, PasteTexts::AnswerYesToAll,
                                PasteTexts::AnswerNo, PasteTexts::AnswerCancel};
    for (int i = 0; i < 4; ++i) {
        cmd[i] = new QPushButton(captions[i], this);
        cmd[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
        // Without this, Enter would press whichever button has the focus; now it goes to the
        // default, "Yes".
        cmd[i]->setAutoDefault(false);
        place(cmd[i], ButtonLeft[i], ButtonTop, ButtonWidth, ButtonHeight);
        // The answer is captured by value because the array ends with the constructor. "No" and
        // "Cancel" accept too, so only m_answer tells the buttons apart.
        connect(cmd[i], &QPushButton::clicked, this, [this, answer = answers[i]] {
            m_answer = answer;
            accept();
        });
    }
    cmd[0]->setDefault(true);

    const QRect m = main.frameGeometry();
    const int w = ToPixels(DesignWidth, tpp);
    const int h = ToPixels(DesignHeight, tpp);
    setFixedSize(w, h);
    move(m.x() + (m.width() - w) / 2, m.y() + (m.height() - h) / 2);
}

// Call at most once per dialog: "No" moves from 2670 to 3930 and "Yes" from 150 to 2670, but a
// second call would put both at 3930.
void ConfirmReplaceFTP::oneItem()
{
    cmd[1]->hide();
    cmd[3]->hide();
    const QPoint noPlace = cmd[2]->pos();
    cmd[2]->move(cmd[3]->pos());
    cmd[0]->move(noPlace);
}

QString ConfirmReplaceFTP::ask()
{
    // Closing by the frame writes no answer, so one left from an earlier call must go first.
    m_answer.clear();
    if (HookSlot())
        HookSlot()(*this);
    else
        exec();
    return m_answer;
}
