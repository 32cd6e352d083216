#pragma once

#include <QDialog>
#include <QString>

class QAbstractItemModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

// The account map as the user looks at it after a run: MapKont.csv as a
// table of its 23 fields under Polish headings, and the file's own text on
// a second page. Read only; the file is read once, when the window is made.
// A statement file of a package is shown the same way, its columns named by
// its heading line.
class TfrmMapViewer : public QDialog {
    Q_OBJECT

public:
    explicit TfrmMapViewer(const QString& path, QWidget* parent = nullptr);
    // A statement file's bytes (Windows-1250, "|" between fields, the first
    // line the headings); title names it.
    TfrmMapViewer(const QString& title, const QByteArray& statement, QWidget* parent);

    // Shows the file in a modal window and returns when the user closes it.
    static void showMapFile(const QString& path, QWidget* parent);
    static void showStatement(const QString& title, const QByteArray& statement, QWidget* parent);

    // The table's headings, in field order.
    static QStringList columnTitles();

    QLabel* lblMapKont = nullptr;
    QTabWidget* tabMapKont = nullptr;
    QTableView* tblMapKont = nullptr;
    QPlainTextEdit* memMapKont = nullptr;
    QPushButton* btnZamknij = nullptr;

private:
    void build(const QString& title, const QString& text, const QString& status, QAbstractItemModel* model);
};
