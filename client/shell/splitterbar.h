#pragma once
// A splitter bar: follows the pointer while the left button drags it and reports
// the release; the owner clamps and re-places the views.
#include <QFrame>

class SplitterBar : public QFrame {
    Q_OBJECT
public:
    SplitterBar(Qt::Orientation orientation, QWidget* parent);

signals:
    // The pointer's position within the bar while the left button is held, in pixels.
    void dragged(QPoint within);
    void released();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;

private:
    bool m_dragging = false;
};
