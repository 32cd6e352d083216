#pragma once

#include <QWidget>
#include <map>
#include <memory>

#include "statement/FeedSummary.h"

class PackageTableModel;
class PageHost;
class WindowFeedback;
struct PackageRow;
class QMenu;

namespace Ui {
class ArchiwumPage;
}

// The window's page "Archiwum" (tbsArchiwum): every package in START and in
// the FK archive directory with its state, sending a waiting package again,
// showing a statement of a package or the summary of all its statements,
// and removing what a failed run left. The list is read again whenever the
// page is shown and after every feed or send. What it needs of the window
// it asks through PageHost. Its controls keep their names (tblArchiwum,
// btnWyslijPonownie, pgbArchiwum, ...) as object names. The form is
// ArchiwumPage.ui.
class ArchiwumPage : public QWidget {
    Q_OBJECT

public:
    explicit ArchiwumPage(PageHost& host);
    ~ArchiwumPage() override;

    // Reads the packages again; the selected package stays selected.
    void refresh();
    // The selected package, or none.
    const PackageRow* selectedPackage() const;
    // Selects the complete package of that identifier (the waiting one when
    // it is in both places). False when the list has no complete package of
    // that name.
    bool selectPackage(const QString& id);
    // Keeps the summary of a feed that made a package, so that the package's
    // "Podsumowanie" can show what the feed left out, for as long as the
    // window lives (it is not written anywhere).
    void rememberFeedSummary(const FeedSummary& summary);

    // "Wyślij ponownie": sends the selected waiting package again.
    void btnWyslijPonownieClick();
    // "Pokaż": shows the selected package's statement of that index.
    void showStatement(int index);
    // "Podsumowanie": the rows and column totals of the selected package's
    // statements, read from its archive.
    void showSummary();
    // "Usuń": after a question naming every file and folder, removes the
    // selected incomplete package from START.
    void btnUsunClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
    void selectRow(const QString& id, int location);

    std::unique_ptr<Ui::ArchiwumPage> m_ui;
    PackageTableModel* m_model = nullptr;
    PageHost& m_host;
    QMenu* m_statementMenu = nullptr;
    std::unique_ptr<WindowFeedback> m_feedback;
    std::map<QString, FeedSummary> m_madeSummaries;  // by package identifier
};
