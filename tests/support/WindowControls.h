#pragma once

#include <QByteArray>
#include <QWidget>

// A control of a window (or page) by its object name: edtPlace, chbFTP...
// The names are the window's own; a test that asks for one the window does
// not have (or of another kind) stops at once instead of following a null
// pointer.
template <class T>
T* control(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no control %s of the kind asked for", qPrintable(window.objectName()), name);
    return found;
}
