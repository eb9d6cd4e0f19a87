#pragma once
// A top-level window's outer place and size, frame included, as the settings keep
// them. A window manager frames a window only once it is shown, and some a moment
// later still: until then the window's own area stands for the whole. Whenever the
// frame changes, the area is made the outer size less the frame and the frame goes to
// the outer place, so that a start and a close give back what was loaded. Moves and
// sizes after that (by the user or the window manager) are the new outer rectangle.
#include <QMargins>
#include <QObject>
#include <QRect>

class QTimer;
class QWidget;

class OuterGeometry : public QObject
{
public:
    // Follows window from now on; its outer rectangle starts as it is.
    explicit OuterGeometry(QWidget* window);

    // In pixels, frame included.
    void setPlace(const QPoint& topLeft);
    void setSize(const QSize& size);
    QSize size() const { return m_outer.size(); }
    // The outer rectangle; while the window is maximised, the one it comes back to.
    QRect outer() const { return m_outer; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QMargins frame() const;
    void follow();
    void apply();

    QWidget* m_window;
    QRect m_outer;
    QMargins m_frame;
    bool m_applying = false;
    QTimer* m_watch;
    int m_watchTicks = 0;
};
