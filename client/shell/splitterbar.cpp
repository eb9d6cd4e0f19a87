/*
 * Turns left-button drags on the bar into dragged and released signals without moving the bar
 * itself. A press sets m_dragging, moves are reported while it is set, and the release clears it
 * before emitting, so a move or release without a press here reports nothing.
 */
#include "client/shell/splitterbar.h"

#include <QDragEnterEvent>
#include <QMouseEvent>

SplitterBar::SplitterBar(Qt::Orientation orientation, QWidget* parent) : QFrame(parent)
{
    // A vertical bar separates left from right, so it is dragged sideways.
    setCursor(orientation == Qt::Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(p);
    // Dragged items passing over a bar are ignored.
    setAcceptDrops(false);
}

void SplitterBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_dragging = true;
    e->accept();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* e)
{
    if (m_dragging && (e->buttons() & Qt::LeftButton))
        emit dragged(e->position().toPoint());
    e->accept();
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        emit released();
    }
    e->accept();
}

void SplitterBar::dragEnterEvent(QDragEnterEvent* e) { e->ignore(); }
