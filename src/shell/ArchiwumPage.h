#pragma once

#include <QWidget>
#include <memory>

class PackageTableModel;
class PageHost;
class WindowFeedback;
struct PackageRow;
class QMenu;

namespace Ui {
class ArchiwumPage;
}

// The window's page "Archiwum" (tbsArchiwum): every package in START and in
// the FK archive directory with its state, sending a waiting package again
// and showing a statement of a package. The list is read again whenever the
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
    // Selects the package of that identifier (the waiting one when it is in
    // both places). False when the list has no selectable row of that name.
    bool selectPackage(const QString& id);

    // "Wyślij ponownie": sends the selected waiting package again.
    void btnWyslijPonownieClick();
    // "Pokaż": shows the selected package's statement of that index.
    void showStatement(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();

    std::unique_ptr<Ui::ArchiwumPage> m_ui;
    PackageTableModel* m_model = nullptr;
    PageHost& m_host;
    QMenu* m_statementMenu = nullptr;
    std::unique_ptr<WindowFeedback> m_feedback;
};
