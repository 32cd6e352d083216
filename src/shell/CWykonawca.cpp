#include "shell/CWykonawca.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Kinds of control that are highlighted, by exact class name (a derived
// class is not), and whether a read-only control of that kind is.
struct PaintedKind {
    const char* className;
    bool evenReadOnly;
};

constexpr PaintedKind kPaintedKinds[] = {
    {"QLineEdit", false},                              // edit field, masked edit
    {"QPlainTextEdit", false},                         // memo
    {"QTextEdit", false},      {"QListWidget", true},  // list box
    {"QListView", true},       {"QComboBox", true},    // drop-down list
    {"QTableWidget", true},                            // string grid
    {"QSpinBox", true},                                // spin edit
};

bool isReadOnly(const QWidget* control)
{
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(control))
        return e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(control))
        return e->isReadOnly();
    return false;
}

bool isPaintedKind(const QWidget* control)
{
    const QByteArray name = control->metaObject()->className();
    for (const PaintedKind& kind : kPaintedKinds) {
        if (name == kind.className)
            return kind.evenReadOnly || !isReadOnly(control);
    }
    return false;
}

// A drop-down list without free text shows its face in the button colour;
// every other kind its input area in the base colour.
QPalette::ColorRole backgroundRole(const QWidget* control)
{
    if (auto* combo = qobject_cast<const QComboBox*>(control); combo && !combo->isEditable())
        return QPalette::Button;
    return QPalette::Base;
}

}  // namespace

CWykonawca::CWykonawca(QObject* parent) : QObject(parent) {}

QColor CWykonawca::backgroundOf(const QWidget* control)
{
    return control->palette().color(QPalette::Active, backgroundRole(control));
}

bool CWykonawca::paintField(QWidget* control, const QColor& colour, bool remember)
{
    if (!control || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus))
        return false;
    if (isPaintedKind(control)) {
        if (remember)
            m_remembered = backgroundOf(control);
        // The control is enabled here: its disabled look stays its own.
        QPalette palette = control->palette();
        palette.setColor(QPalette::Active, backgroundRole(control), colour);
        palette.setColor(QPalette::Inactive, backgroundRole(control), colour);
        control->setPalette(palette);
    }
    return true;
}

void CWykonawca::highlightFocusedField()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused) {
        if (m_previous)
            paintField(m_previous, m_remembered, false);
        paintField(focused, highlightColour(), true);
    }
    m_previous = focused;
}
