#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

// The account map as the user looks at it after a run: MapKont.csv as a
// table of its 23 fields under Polish headings, and the file's own text on
// a second page. Read only; the file is read once, when the window is made.
class TfrmMapViewer : public QDialog {
    Q_OBJECT

public:
    explicit TfrmMapViewer(const QString& path, QWidget* parent = nullptr);

    // Shows the file in a modal window and returns when the user closes it.
    static void showMapFile(const QString& path, QWidget* parent);

    // The table's headings, in field order.
    static QStringList columnTitles();

    QLabel* lblMapKont = nullptr;
    QTabWidget* tabMapKont = nullptr;
    QTableView* tblMapKont = nullptr;
    QPlainTextEdit* memMapKont = nullptr;
    QPushButton* btnZamknij = nullptr;
};
