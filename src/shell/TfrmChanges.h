#pragma once

#include <QDialog>

#include "changes/DeliveredChanges.h"

class QLabel;
class QPushButton;
class QTableView;

// What changed in the FK data of the delivered months since they were sent:
// a line per column of each changed account (okres, zestawienie, konto,
// zmiana, kolumna, wysłano, teraz). Read only.
class TfrmChanges : public QDialog {
    Q_OBJECT

public:
    explicit TfrmChanges(const ChangesResult& result, QWidget* parent = nullptr);

    // Shows the changes in a modal window and returns when it is closed.
    static void showChanges(const ChangesResult& result, QWidget* parent);

    // The table of the changes alone, for other windows that show them
    // (the feed's summary); its objectName is "tblZmiany".
    static QTableView* makeTable(const ChangesResult& result, QWidget* parent);

    QLabel* lblZmiany = nullptr;
    QTableView* tblZmiany = nullptr;  // hidden when nothing changed
    QPushButton* btnZamknij = nullptr;
};
