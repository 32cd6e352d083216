#include "accountmap/AccountMap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "export/AccountGroups.h"
#include "export/TextConversion.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

const QByteArray kSpace = " ";

// The letters a to z as capitals; every other byte, DOS-coded Polish letters
// included, unchanged. Also the letter case folding of the sub-account
// test: account numbers are digits, separators and at most a few Latin
// letters.
QByteArray upperAsciiLetters(QByteArrayView text)
{
    QByteArray upper = text.toByteArray();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Typed texts are Windows-1250 already: they keep their letters, and only
// the apostrophe rule of the FK texts applies to them.
QByteArray typedText(const QString& text)
{
    QByteArray bytes = win1250::encode(text);
    bytes.replace('\'', ' ');
    return bytes;
}

// Byte order, as the chart is listed.
bool lessBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    if (common > 0) {
        if (const int c = std::memcmp(a.data(), b.data(), size_t(common)))
            return c < 0;
    }
    return a.size() < b.size();
}

// kpk.dbf read once: the live records in physical order, the account
// numbers and names as stored (trailing blanks dropped).
class Chart {
public:
    explicit Chart(const QString& path)
    {
        DbfTable table(path);
        const int account = table.requireField("SYM_KONTA");
        const int name = table.fieldIndex("NAZW_KONTA");
        m_records.reserve(size_t(table.recordCount()));
        while (table.next()) {
            if (name < 0)
                table.requireField("NAZW_KONTA");  // raises, naming the field and the file
            const QByteArrayView a = table.textView(account);
            const QByteArrayView n = table.textView(name);
            m_records.push_back({quint32(m_bytes.size()), quint32(a.size()), quint32(n.size())});
            m_bytes.append(a);
            m_bytes.append(n);
        }
    }

    int size() const { return int(m_records.size()); }
    QByteArrayView account(int physical) const
    {
        const Record& r = m_records[size_t(physical)];
        return QByteArrayView(m_bytes.constData() + r.offset, r.accountLength);
    }
    QByteArrayView name(int physical) const
    {
        const Record& r = m_records[size_t(physical)];
        return QByteArrayView(m_bytes.constData() + r.offset + r.accountLength, r.nameLength);
    }

    // Physical indexes in ascending byte order of the account number;
    // records with equal numbers keep their physical order.
    std::vector<int> sortedByAccount() const
    {
        std::vector<int> order(m_records.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return lessBytes(account(a), account(b)); });
        return order;
    }

private:
    struct Record {
        quint32 offset;
        quint32 accountLength;
        quint32 nameLength;
    };
    QByteArray m_bytes;
    std::vector<Record> m_records;
};

// Whether an account has sub-accounts, judged by the chart's physical order:
// from the first record equal to the account ignoring letter case, the
// consecutive records that begin with the account (letter case counts)
// are counted; more than one means sub-accounts. Only "more than one"
// matters, so at most two records are looked at.
class SubAccountTest {
public:
    explicit SubAccountTest(const Chart& chart) : m_chart(chart)
    {
        m_firstByFoldedKey.reserve(chart.size());
        // Backwards, so that the first record of equal keys is the one kept.
        for (int i = chart.size() - 1; i >= 0; --i)
            m_firstByFoldedKey.insert(upperAsciiLetters(chart.account(i)), i);
    }

    bool hasSubAccounts(QByteArrayView account) const
    {
        const auto found = m_firstByFoldedKey.constFind(upperAsciiLetters(account));
        if (found == m_firstByFoldedKey.constEnd())
            return false;
        int count = 0;
        for (int i = found.value(); i < m_chart.size() && count < 2; ++i) {
            if (!m_chart.account(i).startsWith(account))
                break;
            ++count;
        }
        return count > 1;
    }

private:
    const Chart& m_chart;
    QHash<QByteArray, int> m_firstByFoldedKey;
};

// Chapter, paragraph and paragraph detail, cut by position from the
// account number by its length; a part that is not set is a single space.
struct AccountParts {
    QByteArrayView chapter = kSpace;
    QByteArrayView paragraph = kSpace;
    QByteArrayView detail = kSpace;
};

AccountParts cutAccountParts(QByteArrayView account)
{
    // Positions from 1, both ends included.
    const auto at = [account](int from, int to) { return account.sliced(from - 1, to - from + 1); };
    AccountParts parts;
    switch (account.size()) {
        case 10:
            parts.paragraph = at(4, 7);
            parts.detail = at(9, 10);
            break;
        case 12:
            parts.paragraph = at(6, 9);
            parts.detail = at(11, 12);
            break;
        case 13:
            parts.chapter = at(4, 8);
            parts.paragraph = at(10, 13);
            break;
        case 15:
            parts.chapter = at(6, 10);
            parts.paragraph = at(12, 15);
            break;
        case 16:
            parts.chapter = at(4, 8);
            parts.paragraph = at(10, 13);
            parts.detail = at(15, 16);
            break;
        case 17:
            if (account[15] == '-') {  // "-" in position 16
                parts.chapter = at(6, 10);
                parts.paragraph = at(12, 15);
                parts.detail = at(17, 17);
            } else if (account[14] == '-') {  // "-" in position 15
                parts.chapter = at(6, 10);
                parts.paragraph = at(12, 14);
                parts.detail = at(16, 17);
            }
            break;
        default:
            if (account.size() >= 18) {
                parts.chapter = at(6, 10);
                parts.paragraph = at(12, 15);
                parts.detail = at(17, 18);
            }
            break;
    }
    return parts;
}

// One of the two map files. A file that cannot be created is left out for
// the whole run; whatever was written stays in the file when the run stops.
class MapFile {
public:
    explicit MapFile(const QString& path) : m_file(path)
    {
        QFile::remove(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m_open = false;
    }

    void write(const QByteArray& line)
    {
        if (m_open && m_file.write(line) != line.size())
            failed();
    }

    // Writes out what is buffered and closes the file.
    void close()
    {
        if (!m_open)
            return;
        m_open = false;
        const bool flushed = m_file.flush();
        m_file.close();
        if (!flushed)
            failed();
    }

private:
    [[noreturn]] void failed()
    {
        const QString reason = m_file.errorString();
        m_open = false;
        m_file.close();
        throw TarvinError(QStringLiteral("Błąd zapisu pliku %1: %2")
                              .arg(QDir::toNativeSeparators(m_file.fileName()), reason));
    }

    QFile m_file;
    bool m_open = true;
};

struct Lists {
    QByteArray wyd;
    QByteArray doch;
    QByteArray plan;
    QByteArray zan;
};

int generate(const AccountMapRequest& request, MapFile& mapKont, MapFile& mapKontAll, Feedback& feedback)
{
    const Chart chart(DbfTable::locate(request.fkDirectory, QStringLiteral("kpk.dbf")));
    const SubAccountTest subAccounts(chart);
    const std::vector<int> order = chart.sortedByAccount();
    const int count = chart.size();
    if (count > 0)
        feedback.setProgress(count, 0);

    const Lists lists{win1250::encode(request.listWyd), win1250::encode(request.listDoch),
                      win1250::encode(request.listPlan), win1250::encode(request.listZan)};
    const QByteArray partNumber = typedText(request.partNumber);
    const QByteArray operatorName = typedText(request.operatorName);
    const int standard = request.charStandard;

    // The bar moves in steps of a thousandth at most, so that a large chart
    // does not spend its time repainting it.
    int shownStep = -1;
    QByteArray fkText;  // the part of a line that comes from kpk.dbf, before conversion
    QByteArray line;
    int processed = 0;
    for (const int physical : order) {
        const QByteArrayView account = chart.account(physical);

        const bool inWyd = isAccountInGroup(account, lists.wyd);
        const bool inDoch = isAccountInGroup(account, lists.doch);
        const bool inPlan = isAccountInGroup(account, lists.plan);
        const bool inZan = isAccountInGroup(account, lists.zan);
        const bool inAnyList = inWyd || inDoch || inPlan || inZan;
        const AccountParts parts = inAnyList ? cutAccountParts(account) : AccountParts();

        const bool hasParagraph = parts.paragraph != kSpace;
        const bool hasDetail = parts.detail != kSpace;
        const bool paragraphLeaf = hasParagraph && !hasDetail && !subAccounts.hasSubAccounts(account);
        const bool detailLeaf = hasDetail && !subAccounts.hasSubAccounts(account);

        line.clear();
        // Fields 1 and 2.
        fkText.clear();
        fkText.append(account).append(';');
        fkText.append(upperAsciiLetters(chart.name(physical))).append(';');
        line.append(convertFromCharStandard(fkText, standard));
        // Field 3.
        line.append(partNumber).append(';');
        // Fields 4 to 22.
        fkText.clear();
        fkText.append(parts.chapter.first(std::min<qsizetype>(3, parts.chapter.size()))).append(';');
        fkText.append(parts.chapter).append(';');
        fkText.append(parts.paragraph).append(';');
        fkText.append(parts.detail).append(';');
        fkText.append(inDoch ? "D;" : "W;");
        fkText.append(" ; ; ;");
        fkText.append(paragraphLeaf ? "1;" : "0;");
        fkText.append(detailLeaf ? "1;" : "0;");
        fkText.append("0;0;");
        fkText.append(inPlan || inZan ? "1;" : "0;");
        fkText.append(inDoch ? "1;" : "0;");
        fkText.append(inWyd ? "1;" : "0;");
        fkText.append("0;0;2010-09-01;2100-12-31;");
        line.append(convertFromCharStandard(fkText, standard));
        // Field 23.
        line.append(operatorName).append(";\r\n");

        if (inAnyList)
            mapKont.write(line);
        mapKontAll.write(line);

        ++processed;
        const int step = int(qint64(processed) * 1000 / count);
        if (step != shownStep) {
            shownStep = step;
            feedback.setProgress(count, processed);
        }
    }
    return processed;
}

}  // namespace

QString mapKontPath(const QString& startDir)
{
    return QDir(startDir).filePath(QStringLiteral("MapKont.csv"));
}

QString mapKontAllPath(const QString& startDir)
{
    return QDir(startDir).filePath(QStringLiteral("MapKontAll.csv"));
}

int iFKGenKont(const AccountMapRequest& request, Feedback& feedback)
{
    MapFile mapKont(mapKontPath(request.startDir));
    MapFile mapKontAll(mapKontAllPath(request.startDir));
    // An empty bar (a maximum of 0 would show a busy one).
    feedback.setProgress(1, 0);

    QString error;
    int processed = -1;
    try {
        processed = generate(request, mapKont, mapKontAll, feedback);
    } catch (const TarvinError& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // Both files are closed, with the lines written so far, on every path.
    for (MapFile* file : {&mapKont, &mapKontAll}) {
        try {
            file->close();
        } catch (const TarvinError& e) {
            if (error.isNull())
                error = e.text();
        }
    }
    if (!error.isNull()) {
        feedback.message(QStringLiteral("Error  in iFKGenKont(...)\n\n") + error, QStringLiteral("Błąd"),
                         MessageIcon::Error);
        return -1;
    }
    return processed;
}
