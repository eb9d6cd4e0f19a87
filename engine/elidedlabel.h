#pragma once
// A label for a name or a folder of any length: text() is the whole text, and what is
// painted is shortened in the middle to the label's width, so both ends stay readable.
#include <QLabel>
#include <QPainter>
#include <QStyle>

class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The text as painted at the label's present width.
    QString shownText() const
    {
        // With letter spacing the shortened text can come out a pixel or two wider than
        // asked for: asked again for less until it fits.
        const QFontMetrics fm = fontMetrics();
        const int room = contentsRect().width();
        QString shown = fm.elidedText(text(), Qt::ElideMiddle, room);
        for (int w = room - 1; w > 0 && fm.horizontalAdvance(shown) > room; w -= 2)
            shown = fm.elidedText(text(), Qt::ElideMiddle, w);
        return shown;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                              shownText(), foregroundRole());
    }
};
