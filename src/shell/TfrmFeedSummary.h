#pragma once

#include <QDialog>

#include "changes/DeliveredChanges.h"
#include "statement/FeedSummary.h"

class QLabel;
class QPushButton;
class QTableView;

// What a feed delivered: each statement file with its rows and the totals
// of its amount columns, and the accounts whose balances records no
// statement carries (or the words that nothing was left out), and, when
// given, what changed in the months delivered before the fed one since they
// were sent (or why that could not be told). Read only.
class TfrmFeedSummary : public QDialog {
    Q_OBJECT

public:
    explicit TfrmFeedSummary(const FeedSummary& summary, QWidget* parent = nullptr,
                             const ChangesOutcome* changes = nullptr);

    // Shows the summary in a modal window and returns when it is closed.
    static void showSummary(const FeedSummary& summary, QWidget* parent,
                            const ChangesOutcome* changes = nullptr);

    QTableView* tblZestawienia = nullptr;
    QLabel* lblPominiete = nullptr;
    QTableView* tblPominiete = nullptr;  // hidden when nothing was left out
    QLabel* lblZmiany = nullptr;         // hidden when no changes were given
    QTableView* tblZmiany = nullptr;     // hidden when nothing changed
    QPushButton* btnZamknij = nullptr;
};
