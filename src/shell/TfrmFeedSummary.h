#pragma once

#include <QDialog>

#include "statement/FeedSummary.h"

class QLabel;
class QPushButton;
class QTableView;

// What a feed delivered: each statement file with its rows and the totals
// of its amount columns, and the accounts whose balances records no
// statement carries (or the words that nothing was left out). Read only.
class TfrmFeedSummary : public QDialog {
    Q_OBJECT

public:
    explicit TfrmFeedSummary(const FeedSummary& summary, QWidget* parent = nullptr);

    // Shows the summary in a modal window and returns when it is closed.
    static void showSummary(const FeedSummary& summary, QWidget* parent);

    QTableView* tblZestawienia = nullptr;
    QLabel* lblPominiete = nullptr;
    QTableView* tblPominiete = nullptr;  // hidden when nothing was left out
    QPushButton* btnZamknij = nullptr;
};
