#pragma once
// The server log window: every reply of the server, inserted at the caret of its
// one read-only text box, which fills the window.
#include <QWidget>

class OuterGeometry;
class QPlainTextEdit;

class ServerLog : public QWidget {
    Q_OBJECT
public:
    explicit ServerLog(float twipsPerPixel);

    QPlainTextEdit* txt = nullptr;

    // Inserts text at the caret, replacing a selection there; the caret ends after it.
    void insertReply(const QString& text);
    void clearLog();
    QString text() const;

    // Place and size in twips (outer, frame included).
    float left() const;
    float top() const;
    float width() const;
    float height() const;
    void setPlace(float left, float top);
    void setSize(float width, float height);
    // Brings a window saved far off the screen back onto it.
    void keepOnScreen();

signals:
    // The close box: the window and its text are discarded.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    float m_tpp;
    OuterGeometry* m_outer = nullptr;
};
