#include "accountmap/AccountMap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "statement/TextConversion.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

const QByteArray kSpace = " ";

bool isLowerAsciiLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// The letters a to z as capitals; every other byte, DOS-coded Polish letters
// included, unchanged. Also the letter case folding of the sub-account
// test: account numbers are digits, separators and at most a few Latin
// letters.
char upperAsciiLetter(char c)
{
    return isLowerAsciiLetter(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Typed texts are Windows-1250 already: they keep their letters, and only
// the apostrophe rule of the FK texts applies to them.
std::string typedText(const QString& text)
{
    QByteArray bytes = win1250::encode(text);
    bytes.replace('\'', ' ');
    return bytes.toStdString();
}

// A byte for each byte value.
using ByteTable = std::array<char, 256>;

// The conversion of the FK texts by the character standard. It maps every
// byte on its own, so converting each byte value once gives the whole of it.
ByteTable conversionTable(int standard)
{
    QByteArray everyByte(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        everyByte[i] = static_cast<char>(i);
    const QByteArray converted = convertFromCharStandard(everyByte, standard);
    Q_ASSERT(converted.size() == 256);
    ByteTable table;
    std::copy_n(converted.constData(), table.size(), table.begin());
    return table;
}

// The account name: a to z as capitals, then the conversion.
ByteTable nameTable(const ByteTable& conversion)
{
    ByteTable table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = conversion[static_cast<unsigned char>(upperAsciiLetter(static_cast<char>(i)))];
    return table;
}

// Writes the text through the table at `to`; gives the end of what it wrote.
char* putMapped(char* to, QByteArrayView text, const ByteTable& table)
{
    for (const char c : text)
        *to++ = table[static_cast<unsigned char>(c)];
    return to;
}

char* put(char* to, QByteArrayView text)
{
    return std::copy(text.begin(), text.end(), to);
}

bool beginsWith(QByteArrayView text, QByteArrayView start)
{
    return start.isEmpty() ||
           (text.size() >= start.size() && std::memcmp(text.data(), start.data(), size_t(start.size())) == 0);
}

bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && beginsWith(a, b);
}

// Records of kpk.dbf: the account numbers and names as stored (trailing
// blanks dropped), each with its index among the live records of the file
// in physical order.
class Chart {
public:
    // The live records of the file, in physical order.
    explicit Chart(const QString& path)
    {
        DbfTable table(path);
        const int account = table.requireTextField("SYM_KONTA");
        // A chart without names is refused at its first record.
        const int name = table.fieldIndex("NAZW_KONTA") >= 0 ? table.requireTextField("NAZW_KONTA") : -1;
        m_records.reserve(size_t(table.recordCount()));
        if (name >= 0)
            m_bytes.reserve(size_t(table.recordCount()) *
                            size_t(table.field(account).length + table.field(name).length));
        while (table.next()) {
            if (name < 0)
                table.requireField("NAZW_KONTA");  // raises, naming the field and the file
            add(table.textView(account), table.textView(name), size());
        }
    }

    // The records of `chart` in the given order, laid out in that order, so
    // that walking them reads memory from start to end.
    Chart(const Chart& chart, const std::vector<int>& order)
    {
        m_records.reserve(order.size());
        m_bytes.reserve(chart.m_bytes.size());
        for (const int i : order)
            add(chart.account(i), chart.name(i), chart.physical(i));
    }

    // The same records with the letters a to z in the account numbers as
    // capitals.
    Chart withCapitalAccounts() const
    {
        Chart copy = *this;
        for (int i = 0; i < size(); ++i) {
            char* account = copy.m_bytes.data() + m_records[size_t(i)].offset;
            std::transform(account, account + m_records[size_t(i)].accountLength, account, upperAsciiLetter);
        }
        return copy;
    }

    int size() const { return int(m_records.size()); }
    QByteArrayView account(int i) const
    {
        const Record& r = m_records[size_t(i)];
        return QByteArrayView(m_bytes.data() + r.offset, r.accountLength);
    }
    QByteArrayView name(int i) const
    {
        const Record& r = m_records[size_t(i)];
        return QByteArrayView(m_bytes.data() + r.offset + r.accountLength, r.nameLength);
    }
    // The record's index in the file's physical order.
    int physical(int i) const { return m_records[size_t(i)].physical; }

    bool hasLowerCaseAccount() const
    {
        for (int i = 0; i < size(); ++i) {
            const QByteArrayView a = account(i);
            if (std::any_of(a.begin(), a.end(), isLowerAsciiLetter))
                return true;
        }
        return false;
    }

private:
    struct Record {
        quint32 offset;
        int physical;
        quint8 accountLength;  // a field of a dBASE file holds 255 bytes at most
        quint8 nameLength;
    };

    void add(QByteArrayView account, QByteArrayView name, int physical)
    {
        m_records.push_back({quint32(m_bytes.size()), physical, quint8(account.size()), quint8(name.size())});
        m_bytes.append(account.data(), size_t(account.size()));
        m_bytes.append(name.data(), size_t(name.size()));
    }

    std::string m_bytes;
    std::vector<Record> m_records;
};

// The chart's records in ascending byte order of the account numbers, as
// the chart is listed; equal numbers keep the order of the records. A radix
// sort: a stable pass by length (an account that ends comes before the
// longer ones that begin with it), then stable passes by each pair of byte
// positions from the last to the first, an account that has ended counting
// as zero bytes there.
std::vector<int> sortedByAccount(const Chart& chart)
{
    const size_t n = size_t(chart.size());
    size_t width = 0;
    for (int i = 0; i < chart.size(); ++i)
        width = std::max(width, size_t(chart.account(i).size()));

    std::vector<int> order(n);
    std::vector<quint32> start(width + 2, 0);  // of each length's run, once summed up
    for (int i = 0; i < chart.size(); ++i)
        ++start[size_t(chart.account(i).size()) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (int i = 0; i < chart.size(); ++i)
        order[start[size_t(chart.account(i).size())]++] = i;

    const auto byteAt = [](QByteArrayView account, size_t position) -> quint16 {
        return position < size_t(account.size()) ? static_cast<unsigned char>(account[qsizetype(position)])
                                                 : 0;
    };
    std::vector<int> next(n);
    std::vector<quint16> digit(n);  // by record: the two bytes at the positions
    start.resize(0x10000 + 1);      // of each digit's run, once summed up
    for (size_t position = width + width % 2; position > 0; position -= 2) {
        std::fill(start.begin(), start.end(), 0);
        for (int i = 0; i < chart.size(); ++i) {
            const QByteArrayView account = chart.account(i);
            digit[size_t(i)] = quint16(byteAt(account, position - 2) << 8 | byteAt(account, position - 1));
            ++start[digit[size_t(i)] + 1u];
        }
        if (std::find(start.begin(), start.end(), n) != start.end())
            continue;  // the same bytes in every account
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const int i : order)
            next[start[digit[size_t(i)]]++] = i;
        order.swap(next);
    }
    return order;
}

// For each record, by physical index, the first record in physical order
// whose account number equals its own. `sorted` holds the records in
// ascending order of the account numbers, equal ones in physical order.
std::vector<int> firstOfEqualAccounts(const Chart& sorted)
{
    std::vector<int> first(size_t(sorted.size()));
    int runFirst = -1;
    for (int i = 0; i < sorted.size(); ++i) {
        if (i == 0 || !sameBytes(sorted.account(i), sorted.account(i - 1)))
            runFirst = sorted.physical(i);
        first[size_t(sorted.physical(i))] = runFirst;
    }
    return first;
}

// Whether an account has sub-accounts, judged by the chart's physical order:
// from the first record equal to the account ignoring letter case, the
// consecutive records that begin with the account (letter case counts)
// are counted; more than one means sub-accounts. Only "more than one"
// matters, so at most two records are looked at. Answered for every record
// at once.
class SubAccounts {
public:
    // `chart` in physical order, `sorted` the same records in ascending
    // order of the account numbers, equal ones in physical order.
    SubAccounts(const Chart& chart, const Chart& sorted) : m_has(size_t(chart.size()), false)
    {
        std::vector<int> first;
        if (chart.hasLowerCaseAccount()) {
            const Chart capitals = chart.withCapitalAccounts();
            first = firstOfEqualAccounts(Chart(capitals, sortedByAccount(capitals)));
        } else {
            first = firstOfEqualAccounts(sorted);
        }
        for (int i = 0; i < chart.size(); ++i) {
            const QByteArrayView account = chart.account(i);
            const int from = first[size_t(i)];
            m_has[size_t(i)] = beginsWith(chart.account(from), account) && from + 1 < chart.size() &&
                               beginsWith(chart.account(from + 1), account);
        }
    }

    bool has(int physical) const { return m_has[size_t(physical)]; }

private:
    std::vector<bool> m_has;  // by physical index
};

// Chapter, paragraph and paragraph detail: where they stand in the account
// number, cut by position by its length.
struct AccountParts {
    struct Piece {
        qsizetype from = 0;
        qsizetype length = 0;  // 0: the part is not set
    };
    Piece chapter;
    Piece paragraph;
    Piece detail;
};

// The text of a part in the account, or in the account converted byte for
// byte; a part that is not set is a single space.
QByteArrayView partText(QByteArrayView account, AccountParts::Piece piece)
{
    return piece.length > 0 ? account.sliced(piece.from, piece.length) : QByteArrayView(kSpace);
}

AccountParts cutAccountParts(QByteArrayView account)
{
    // Positions from 1, both ends included.
    const auto at = [](int from, int to) { return AccountParts::Piece{from - 1, to - from + 1}; };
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

// One of the two map files. A file that cannot be created is an error of
// the run (openError); whatever was written stays in the file when the run
// stops. Lines are gathered and written in large blocks.
class MapFile {
public:
    explicit MapFile(const QString& path) : m_file(path)
    {
        QFile::remove(path);
        m_open = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        if (m_open)
            m_buffer.reserve(kBlock);
        else
            m_openError = QStringLiteral("Nie można utworzyć pliku %1: %2")
                              .arg(QDir::toNativeSeparators(path), m_file.errorString());
    }

    // Why the file could not be created; empty when it was.
    const QString& openError() const { return m_openError; }

    void write(std::string_view line)
    {
        if (!m_open)
            return;
        if (m_buffer.size() + line.size() > kBlock)
            writeBuffer();
        m_buffer.append(line);
    }

    // Writes out what is gathered and closes the file.
    void close()
    {
        if (!m_open)
            return;
        writeBuffer();
        m_open = false;
        m_file.close();
    }

private:
    static constexpr size_t kBlock = 256 * 1024;

    void writeBuffer()
    {
        const qint64 size = qint64(m_buffer.size());
        if (size > 0 && m_file.write(m_buffer.data(), size) != size)
            failed();
        m_buffer.clear();
    }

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
    QString m_openError;
    std::string m_buffer;
};

// An account list split into its items once. As isAccountInGroup: items
// end at a comma, text after the last comma is no item, and an account
// belongs to the list when it begins with one of the non-empty items.
class AccountList {
public:
    explicit AccountList(const QString& list) : m_text(win1250::encode(list))
    {
        qsizetype itemStart = 0;
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            if (m_text[i] != ',')
                continue;
            if (i > itemStart)
                m_items.push_back(QByteArrayView(m_text).sliced(itemStart, i - itemStart));
            itemStart = i + 1;
        }
    }

    bool contains(QByteArrayView account) const
    {
        return std::any_of(m_items.begin(), m_items.end(),
                           [account](QByteArrayView item) { return beginsWith(account, item); });
    }

private:
    QByteArray m_text;
    std::vector<QByteArrayView> m_items;
};

// Fields 8 to 23 and the line break. They depend on five marks only, so
// the 32 variants are put together once.
class LineEnds {
public:
    explicit LineEnds(const std::string& operatorName)
    {
        for (int marks = 0; marks < kVariants; ++marks) {
            const auto field = [marks](int mark) { return (marks & mark) ? "1;" : "0;"; };
            std::string& end = m_ends[size_t(marks)];
            end += (marks & kIncome) ? "D;" : "W;";
            end += " ; ; ;";
            end += field(kParagraphLeaf);
            end += field(kDetailLeaf);
            end += "0;0;";
            end += field(kPlanOrCommitment);
            end += field(kIncome);
            end += field(kExpense);
            end += "0;0;2010-09-01;2100-12-31;";
            end += operatorName;
            end += ";\r\n";
        }
    }

    const std::string& of(bool income, bool paragraphLeaf, bool detailLeaf, bool planOrCommitment,
                          bool expense) const
    {
        const int marks = (income ? kIncome : 0) | (paragraphLeaf ? kParagraphLeaf : 0) |
                          (detailLeaf ? kDetailLeaf : 0) | (planOrCommitment ? kPlanOrCommitment : 0) |
                          (expense ? kExpense : 0);
        return m_ends[size_t(marks)];
    }

private:
    enum Mark { kIncome = 1, kParagraphLeaf = 2, kDetailLeaf = 4, kPlanOrCommitment = 8, kExpense = 16 };
    static constexpr int kVariants = 32;
    std::array<std::string, kVariants> m_ends;
};

int generate(const AccountMapRequest& request, MapFile& mapKont, MapFile& mapKontAll, Feedback& feedback)
{
    const Chart chart(DbfTable::locate(request.fkDirectory, QStringLiteral("kpk.dbf")));
    const Chart sorted(chart, sortedByAccount(chart));
    const SubAccounts subAccounts(chart, sorted);
    const int count = chart.size();
    if (count > 0)
        feedback.setProgress(count, 0);

    const AccountList listWyd(request.listWyd);
    const AccountList listDoch(request.listDoch);
    const AccountList listPlan(request.listPlan);
    const AccountList listZan(request.listZan);
    // The whole line is converted by the character standard, but its fixed
    // texts hold no byte the conversion changes, and the typed texts are
    // prepared on their own; so only the texts from kpk.dbf go through the
    // table.
    const ByteTable conversion = conversionTable(request.charStandard);
    const ByteTable names = nameTable(conversion);
    const std::string partField = ';' + typedText(request.partNumber) + ';';  // with the semicolons around it
    const LineEnds lineEnds(typedText(request.operatorName));

    // The bar moves in steps of a thousandth at most, so that a large chart
    // does not spend its time repainting it.
    int shownStep = -1;
    std::string line;
    int processed = 0;
    for (int i = 0; i < sorted.size(); ++i) {
        const QByteArrayView account = sorted.account(i);

        const bool inWyd = listWyd.contains(account);
        const bool inDoch = listDoch.contains(account);
        const bool inPlan = listPlan.contains(account);
        const bool inZan = listZan.contains(account);
        const bool inAnyList = inWyd || inDoch || inPlan || inZan;
        const AccountParts parts = inAnyList ? cutAccountParts(account) : AccountParts();

        const bool hasParagraph = partText(account, parts.paragraph) != kSpace;
        const bool hasDetail = partText(account, parts.detail) != kSpace;
        const bool hasSubAccounts = subAccounts.has(sorted.physical(i));
        const bool paragraphLeaf = hasParagraph && !hasDetail && !hasSubAccounts;
        const bool detailLeaf = hasDetail && !hasSubAccounts;

        const QByteArrayView name = sorted.name(i);
        const std::string& lineEnd = lineEnds.of(inDoch, paragraphLeaf, detailLeaf, inPlan || inZan, inWyd);
        // Room for the line: the division and the three parts together are
        // at most four bytes longer than the account.
        const size_t longest =
            size_t(2 * account.size() + name.size()) + partField.size() + lineEnd.size() + 16;
        if (line.size() < longest)
            line.resize(longest);
        char* to = line.data();
        // Fields 1 to 3.
        const QByteArrayView converted(to, account.size());
        to = putMapped(to, account, conversion);
        *to++ = ';';
        to = putMapped(to, name, names);
        to = put(to, partField);
        // Fields 4 to 7, cut from the converted account: the conversion
        // goes byte for byte, so they come out converted.
        const QByteArrayView chapter = partText(converted, parts.chapter);
        to = put(to, chapter.first(std::min<qsizetype>(3, chapter.size())));
        *to++ = ';';
        to = put(to, chapter);
        *to++ = ';';
        to = put(to, partText(converted, parts.paragraph));
        *to++ = ';';
        to = put(to, partText(converted, parts.detail));
        *to++ = ';';
        // Fields 8 to 23.
        to = put(to, lineEnd);
        const std::string_view text(line.data(), size_t(to - line.data()));

        if (inAnyList)
            mapKont.write(text);
        mapKontAll.write(text);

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

    // A map file that cannot be created fails the run: a map the user
    // cannot open is no map.
    QString error = !mapKont.openError().isEmpty() ? mapKont.openError() : mapKontAll.openError();
    bool failed = !error.isEmpty();
    int processed = -1;
    if (!failed) {
        try {
            processed = generate(request, mapKont, mapKontAll, feedback);
        } catch (const TarvinError& e) {
            error = e.text();
            failed = true;
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
            failed = true;
        }
    }
    // Both files are closed, with the lines written so far, on every path.
    for (MapFile* file : {&mapKont, &mapKontAll}) {
        try {
            file->close();
        } catch (const TarvinError& e) {
            if (!failed)
                error = e.text();
            failed = true;
        }
    }
    if (failed) {
        feedback.message(QStringLiteral("Error  in iFKGenKont(...)\n\n") + error, QStringLiteral("Błąd"),
                         MessageIcon::Error);
        return -1;
    }
    return processed;
}
