/*
 * Shows a semicolon-separated account map file, or a pipe-separated statement with a heading line,
 * in a modal dialog with two tabs: a read-only table and the decoded text. Either constructor
 * decodes the bytes with win1250::decode and turns CRLF into LF. It then hands the text and a
 * FileLayout to MapFileModel, which indexes every line into field ranges once and answers the
 * table's data and header requests from those ranges. build lays out the status label, the tabs
 * and the close row. showMapFile and showStatement run the dialog with exec and return when it is
 * closed.
 */
#include "shell/TfrmMapViewer.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <vector>

#include "platform/Win1250.h"
#include "shell/AmountText.h"
#include "shell/CloseButtonRow.h"
#include "shell/ShellIcon.h"

namespace {

// One heading of the map's table: the title shown and its tooltip, both UTF-16 literals turned
// into a QString when asked for.
struct Column {
    const char16_t* title;
    const char16_t* toolTip;
};

// The map file keeps no heading line; these name its fields in order.
const Column kColumns[] = {
    {u"Konto", u"Numer konta"},
    {u"Nazwa konta", u"Nazwa konta (litery a-z wielkie)"},
    {u"Część", u"Numer części budżetu"},
    {u"Dział", u"Dział: pierwsze trzy znaki rozdziału"},
    {u"Rozdział", u"Rozdział"},
    {u"Paragraf", u"Paragraf"},
    {u"Analityka", u"Analityka paragrafu"},
    {u"D/W", u"D: konto dochodów, W: pozostałe"},
    {u"Pole 9", u"Pole stałe (spacja)"},
    {u"Pole 10", u"Pole stałe (spacja)"},
    {u"Pole 11", u"Pole stałe (spacja)"},
    {u"Paragraf końcowy", u"1: konto z paragrafem, bez analityki i bez kont podrzędnych"},
    {u"Analityka końcowa", u"1: konto z analityką i bez kont podrzędnych"},
    {u"Pole 14", u"Pole stałe (0)"},
    {u"Pole 15", u"Pole stałe (0)"},
    {u"Plan/zaangaż.", u"1: konto z listy kont planu lub kont zaangażowania"},
    {u"Dochody", u"1: konto z listy kont dochodów"},
    {u"Wydatki", u"1: konto z listy kont wydatków"},
    {u"Pole 19", u"Pole stałe (0)"},
    {u"Pole 20", u"Pole stałe (0)"},
    {u"Data od", u"Początek okresu obowiązywania"},
    {u"Data do", u"Koniec okresu obowiązywania"},
    {u"Operator", u"Operator, który wygenerował strukturę kont"},
};
// The 23 map headings; also the least column count of a map table, so a map with short lines still
// shows every named column.
constexpr int kMapColumns = int(std::size(kColumns));

// How a file's lines are cut into fields.
struct FileLayout {
    // The map file uses these defaults; statements use '|', a heading line and unquoting.
    QChar separator = u';';
    bool headingLine = false;  // the first line names the columns
    bool unquote = false;      // fields in double quotes are shown without them
};

// The file's lines split at the separator. The text is kept whole and each
// field is only a range of it, so that a chart of a hundred thousand
// accounts costs a few megabytes rather than millions of small strings.
class MapFileModel : public QAbstractTableModel {
public:
    MapFileModel(const QString& text, const FileLayout& layout, QObject* parent)
        : QAbstractTableModel(parent), m_text(text), m_layout(layout)
    {
        // With a heading line the column count is the widest line's own field count; without one,
        // it never drops below kMapColumns.
        if (m_layout.headingLine)
            m_columns = 0;
        // Lines end at LF, so a text ending with LF gives no empty last row, while an empty line
        // in between becomes a row of no fields. Example: "a;b;\nc" gives rows {a, b} and {c}.
        qsizetype lineStart = 0;
        while (lineStart < m_text.size()) {
            qsizetype lineEnd = m_text.indexOf(u'\n', lineStart);
            if (lineEnd < 0)
                lineEnd = m_text.size();
            addRow(lineStart, lineEnd);
            lineStart = lineEnd + 1;
        }
        // The closing entry ends the last row, so row r's fields run from m_rowStart[r] up to
        // m_rowStart[r+1]; with no lines the vector holds only this entry and rowCount is 0.
        m_rowStart.push_back(quint32(m_fields.size()));
        // Needs at least one line. The heading's fields are copied out and its start entry
        // dropped, so row 0 becomes the first data line while the heading's fields stay in
        // m_fields.
        if (m_layout.headingLine && m_rowStart.size() > 1) {
            // The heading line becomes the headings, not a row.
            for (quint32 i = m_rowStart[0]; i < m_rowStart[1]; ++i)
                m_headings << m_text.mid(m_fields[i].start, m_fields[i].length);
            m_rowStart.erase(m_rowStart.begin());
        }
        // Only a heading line gives headings, so a map file has no amount columns, and columns
        // past the headings are never amounts.
        for (const QString& heading : m_headings)
            m_amountColumn.push_back(isAmountHeading(heading));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rowStart.size()) - 1;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const bool amount =
            size_t(index.column()) < m_amountColumn.size() && m_amountColumn[size_t(index.column())];
        if (role == Qt::TextAlignmentRole) {
            // In a map, columns 7 to 19 (D/W up to Pole 20) hold one-character flags and are
            // centred; amounts go right, everything else left.
            const bool flag = !m_layout.headingLine && index.column() >= 7 && index.column() <= 19;
            return QVariant::fromValue(Qt::AlignVCenter | (amount ? Qt::AlignRight
                                                           : flag ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft));
        }
        if (role != Qt::DisplayRole)
            return {};
        const quint32 first = m_rowStart[size_t(index.row())];
        // A row shorter than the widest one leaves its later cells empty.
        const quint32 fields = m_rowStart[size_t(index.row()) + 1] - first;
        if (quint32(index.column()) >= fields)
            return {};
        const Field& f = m_fields[first + quint32(index.column())];
        // Unquoting comes before amount formatting, so a quoted amount is shown as its inner text
        // as it stands.
        if (m_layout.unquote && f.length >= 2 && m_text[f.start] == u'"' &&
            m_text[f.start + f.length - 1] == u'"')
            return m_text.mid(f.start + 1, f.length - 2);
        // An amount is shown for reading; the file's own text is on the
        // second page.
        if (amount)
            return amountTextForReading(m_text.mid(f.start, f.length));
        return m_text.mid(f.start, f.length);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // A statement takes its headings from its heading line and a map from kColumns; columns
        // past either list are named "Pole n" counting from 1, and only a map's headings carry
        // tooltips.
        if (orientation == Qt::Horizontal && section >= 0 && m_layout.headingLine) {
            if (role == Qt::DisplayRole)
                return section < m_headings.size() ? m_headings[section]
                                                   : QStringLiteral("Pole %1").arg(section + 1);
        } else if (orientation == Qt::Horizontal && section >= 0) {
            if (role == Qt::DisplayRole)
                return section < kMapColumns ? QString::fromUtf16(kColumns[section].title)
                                             : QStringLiteral("Pole %1").arg(section + 1);
            if (role == Qt::ToolTipRole && section < kMapColumns)
                return QString::fromUtf16(kColumns[section].toolTip);
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    struct Field {
        qsizetype start;
        qsizetype length;
    };

    void addRow(qsizetype start, qsizetype end)
    {
        // A carriage return left before the line end stays out of the last field.
        if (end > start && m_text[end - 1] == u'\r')
            --end;
        m_rowStart.push_back(quint32(m_fields.size()));
        int fields = 0;
        qsizetype fieldStart = start;
        // Each separator closes one field. Example: "1;2;" gives fields "1" and "2" and no third,
        // as the last separator leaves fieldStart at end.
        for (qsizetype i = start; i < end; ++i) {
            if (m_text[i] == m_layout.separator) {
                m_fields.push_back({fieldStart, i - fieldStart});
                ++fields;
                fieldStart = i + 1;
            }
        }
        // Every field of the map ends with a semicolon; text after the last
        // one (a damaged line, or the last field of a statement) is one more
        // field.
        if (fieldStart < end) {
            m_fields.push_back({fieldStart, end - fieldStart});
            ++fields;
        }
        // m_columns grows to the widest line, the heading line included.
        m_columns = std::max(m_columns, fields);
    }

    QString m_text;
    FileLayout m_layout;
    QStringList m_headings;
    std::vector<Field> m_fields;
    std::vector<quint32> m_rowStart;   // per row its first field, and the end
    std::vector<bool> m_amountColumn;  // by the statement's headings
    int m_columns = kMapColumns;
};

}  // namespace

QStringList TfrmMapViewer::columnTitles()
{
    QStringList titles;
    for (const Column& c : kColumns)
        titles << QString::fromUtf16(c.title);
    return titles;
}

TfrmMapViewer::TfrmMapViewer(const QString& path, QWidget* parent) : QDialog(parent)
{
    // The path shown in the title and the status line is absolute with native separators.
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QString text;
    QString status;
    QFile file(path);
    // A file that cannot be opened still gives a dialog: empty text, no rows, and the error in the
    // status line instead of the account count.
    if (file.open(QIODevice::ReadOnly)) {
        text = win1250::decode(file.readAll());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    } else {
        status = QStringLiteral("Nie można odczytać pliku %1: %2.").arg(shownPath, file.errorString());
    }
    // The model is a child of the dialog and goes with it.
    auto* model = new MapFileModel(text, FileLayout{}, this);
    if (status.isEmpty())
        status = QStringLiteral("Plik %1, liczba kont: %2").arg(shownPath).arg(model->rowCount());
    build(QStringLiteral("MapKont.csv - ") + shownPath, text, status, model);
}

TfrmMapViewer::TfrmMapViewer(const QString& title, const QByteArray& statement, QWidget* parent)
    : QDialog(parent)
{
    QString text = win1250::decode(statement);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Statements: pipe-separated, the first line names the columns, and quoted fields are shown
    // without their quotes.
    auto* model = new MapFileModel(text, FileLayout{u'|', true, true}, this);
    build(title, text, QStringLiteral("%1, liczba wierszy: %2").arg(title).arg(model->rowCount()), model);
}

void TfrmMapViewer::build(const QString& title, const QString& text, const QString& status,
                          QAbstractItemModel* model)
{
    setObjectName(QStringLiteral("frmMapViewer"));
    setWindowTitle(title);
    setWindowIcon(tarvinIcon());
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setModal(true);
    resize(1000, 600);

    tabMapKont = new QTabWidget(this);
    tabMapKont->setObjectName(QStringLiteral("tabMapKont"));

    tblMapKont = new QTableView(tabMapKont);
    tblMapKont->setObjectName(QStringLiteral("tblMapKont"));
    tblMapKont->setModel(model);
    tblMapKont->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblMapKont->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblMapKont->setAlternatingRowColors(true);
    tblMapKont->setWordWrap(false);
    // Row height is taken from the font plus a small margin.
    tblMapKont->verticalHeader()->setDefaultSectionSize(tblMapKont->fontMetrics().height() + 6);
    tblMapKont->horizontalHeader()->setHighlightSections(false);
    // Sized from the headings and a few rows: measuring every row of a large
    // chart would take longer than reading it.
    tblMapKont->horizontalHeader()->setResizeContentsPrecision(50);
    tblMapKont->resizeColumnsToContents();
    tabMapKont->addTab(tblMapKont, QStringLiteral("Tabela"));

    memMapKont = new QPlainTextEdit(tabMapKont);
    memMapKont->setObjectName(QStringLiteral("memMapKont"));
    memMapKont->setReadOnly(true);
    memMapKont->setLineWrapMode(QPlainTextEdit::NoWrap);
    memMapKont->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The text tab shows the decoded text with LF line ends, not the file's raw bytes.
    memMapKont->setPlainText(text);
    tabMapKont->addTab(memMapKont, QStringLiteral("Tekst pliku"));

    lblMapKont = new QLabel(status, this);
    lblMapKont->setObjectName(QStringLiteral("lblMapKont"));
    lblMapKont->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QDialogButtonBox* buttons = closeButtonRow(this, &btnZamknij);
    btnZamknij->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMapKont);
    layout->addWidget(tabMapKont, 1);
    layout->addWidget(buttons);
}

void TfrmMapViewer::showMapFile(const QString& path, QWidget* parent)
{
    // The dialog lives on the stack; exec blocks until it closes, and the model goes with the
    // dialog.
    TfrmMapViewer viewer(path, parent);
    viewer.exec();
}

void TfrmMapViewer::showStatement(const QString& title, const QByteArray& statement, QWidget* parent)
{
    TfrmMapViewer viewer(title, statement, parent);
    viewer.exec();
}
