#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Helper object of the main window. Holds the state of the focused-field
// highlighter: the field that has the focus is shown in a light blue-green,
// and gets its own background back when the focus leaves it.
class CWykonawca : public QObject {
    Q_OBJECT

public:
    explicit CWykonawca(QObject* parent = nullptr);

    static QColor highlightColour() { return QColor(196, 234, 238); }

    // Runs after the application's focused control has changed.
    void highlightFocusedField();

    // Paints control's background with colour when its kind is one that is
    // highlighted; with remember, keeps its present background first. Returns
    // false when there is no control or it is disabled or not reached by Tab.
    bool paintField(QWidget* control, const QColor& colour, bool remember);

    // The background that paintField sets and remembers, as the control's
    // palette holds it.
    static QColor backgroundOf(const QWidget* control);

    QWidget* previousControl() const { return m_previous; }
    QColor rememberedColour() const { return m_remembered; }

private:
    QPointer<QWidget> m_previous;  // forgotten when the control is destroyed
    QColor m_remembered;
};
