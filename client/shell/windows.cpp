#include "client/shell/windows.h"

#include <QApplication>
#include <QWidget>

QWidget* FindForm(const QString& formName)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A window closed for good keeps existing until the event loop deletes it.
        if (w->objectName() == formName && !w->property("skwUnloaded").toBool())
            return w;
    }
    return nullptr;
}

bool IsFormLoaded(const QString& formName) { return FindForm(formName) != nullptr; }
