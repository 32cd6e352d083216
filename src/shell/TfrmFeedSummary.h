#pragma once

#include <QDialog>

#include "changes/DeliveredChanges.h"
#include "package/PackageSummary.h"
#include "statement/FeedSummary.h"

class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;

// What a feed delivered: each statement file with its rows and the totals
// of its amount columns, and the accounts whose balances records no
// statement carries (or the words that nothing was left out), and, when
// given, what changed in the months delivered before the fed one since they
// were sent (or why that could not be told). Read only. Amounts are shown
// for reading ("8 786 820,93"), right-aligned.
class TfrmFeedSummary : public QDialog {
    Q_OBJECT

public:
    explicit TfrmFeedSummary(const FeedSummary& summary, QWidget* parent = nullptr,
                             const ChangesOutcome* changes = nullptr);

    // A package from the archive: its statements as the archive holds them.
    // What was left out is known only from `made`, the summary of the feed
    // that made the package in this run, and only while the archive holds
    // the very statements that feed wrote; otherwise the viewer says that
    // it was not recorded.
    TfrmFeedSummary(const ArchivedSummary& archived, const FeedSummary* made, QWidget* parent = nullptr);

    // Shows the summary in a modal window and returns when it is closed.
    static void showSummary(const FeedSummary& summary, QWidget* parent,
                            const ChangesOutcome* changes = nullptr);
    static void showPackageSummary(const ArchivedSummary& archived, const FeedSummary* made, QWidget* parent);

    QLabel* lblZestawienia = nullptr;
    QTableView* tblZestawienia = nullptr;
    QLabel* lblPominiete = nullptr;
    QTableView* tblPominiete = nullptr;  // hidden when nothing was left out
    QLabel* lblZmiany = nullptr;         // hidden when no changes were given
    QTableView* tblZmiany = nullptr;     // hidden when nothing changed
    QPushButton* btnZamknij = nullptr;

private:
    void addStatements(std::vector<QStringList> rows, const QString& heading);
    void addLeftOut(const FeedSummary* made, const QString& unknown);
    void addChanges(const ChangesOutcome* changes);
    QVBoxLayout* m_layout = nullptr;
    bool m_stretch = true;  // nothing below the statements takes the room
};
