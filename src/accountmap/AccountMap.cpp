#include "accountmap/AccountMap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "export/AccountGroups.h"
#include "export/TextConversion.h"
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

void appendMapped(std::string& out, QByteArrayView text, const ByteTable& table)
{
    const size_t at = out.size();
    out.resize(at + size_t(text.size()));
    char* to = out.data() + at;
    for (const char c : text)
        *to++ = table[static_cast<unsigned char>(c)];
}

// Byte order, as the chart is listed: <0, 0 or >0.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    if (common > 0) {
        if (const int c = std::memcmp(a.data(), b.data(), size_t(common)))
            return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Eight bytes of the key from `from` on as one big-endian number, zeros past
// the key's end: two such numbers compare as the bytes do, a key that ends
// first coming first.
quint64 keyWord(QByteArrayView key, qsizetype from)
{
    quint64 word = 0;
    for (qsizetype at = from; at < from + 8; ++at)
        word = (word << 8) | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0u);
    return word;
}

// The indexes of the keys in ascending byte order of the keys; equal keys
// keep the order of their indexes. Most keys differ in their first sixteen
// bytes, which are compared as two numbers.
std::vector<int> sortedByBytes(const std::vector<QByteArrayView>& keys)
{
    struct Entry {
        quint64 head;
        quint64 next;
        int index;
    };
    std::vector<Entry> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        entries[i] = {keyWord(keys[i], 0), keyWord(keys[i], 8), int(i)};
    std::sort(entries.begin(), entries.end(), [&keys](const Entry& a, const Entry& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.next != b.next)
            return a.next < b.next;
        if (const int c = compareBytes(keys[size_t(a.index)], keys[size_t(b.index)]))
            return c < 0;
        return a.index < b.index;
    });
    std::vector<int> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
    return order;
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
        if (name >= 0)
            m_bytes.reserve(size_t(table.recordCount()) *
                            size_t(table.field(account).length + table.field(name).length));
        while (table.next()) {
            if (name < 0)
                table.requireField("NAZW_KONTA");  // raises, naming the field and the file
            const QByteArrayView a = table.textView(account);
            const QByteArrayView n = table.textView(name);
            m_records.push_back({quint32(m_bytes.size()), quint32(a.size()), quint32(n.size())});
            m_bytes.append(a.data(), size_t(a.size()));
            m_bytes.append(n.data(), size_t(n.size()));
        }
    }

    int size() const { return int(m_records.size()); }
    QByteArrayView account(int physical) const
    {
        const Record& r = m_records[size_t(physical)];
        return QByteArrayView(m_bytes.data() + r.offset, r.accountLength);
    }
    QByteArrayView name(int physical) const
    {
        const Record& r = m_records[size_t(physical)];
        return QByteArrayView(m_bytes.data() + r.offset + r.accountLength, r.nameLength);
    }
    // Every account number, in physical order.
    std::vector<QByteArrayView> accounts() const
    {
        std::vector<QByteArrayView> all(m_records.size());
        for (int i = 0; i < size(); ++i)
            all[size_t(i)] = account(i);
        return all;
    }

private:
    struct Record {
        quint32 offset;
        quint32 accountLength;
        quint32 nameLength;
    };
    std::string m_bytes;
    std::vector<Record> m_records;
};

// Whether an account has sub-accounts, judged by the chart's physical order:
// from the first record equal to the account ignoring letter case, the
// consecutive records that begin with the account (letter case counts)
// are counted; more than one means sub-accounts. Only "more than one"
// matters, so at most two records are looked at.
class SubAccountTest {
public:
    // `byAccount`: the chart in ascending byte order of the account numbers.
    SubAccountTest(const Chart& chart, const std::vector<int>& byAccount)
        : m_chart(chart), m_firstIgnoringCase(size_t(chart.size()))
    {
        // In an order where accounts equal ignoring letter case stand
        // together, each in physical order, the first of each run is the
        // record every one of them starts from. Without lower-case letters
        // the byte order is such an order.
        std::vector<QByteArrayView> keys = chart.accounts();
        std::string folded;
        std::vector<int> foldedOrder;
        const std::vector<int>* order = &byAccount;
        if (std::any_of(keys.begin(), keys.end(), [](QByteArrayView account) {
                return std::any_of(account.begin(), account.end(), isLowerAsciiLetter);
            })) {
            std::vector<size_t> offsets;
            offsets.reserve(keys.size());
            for (const QByteArrayView account : keys) {
                offsets.push_back(folded.size());
                for (const char c : account)
                    folded.push_back(upperAsciiLetter(c));
            }
            for (size_t i = 0; i < keys.size(); ++i)
                keys[i] = QByteArrayView(folded.data() + offsets[i], keys[i].size());
            foldedOrder = sortedByBytes(keys);
            order = &foldedOrder;
        }
        int first = -1;
        for (const int physical : *order) {
            if (first < 0 || keys[size_t(physical)] != keys[size_t(first)])
                first = physical;
            m_firstIgnoringCase[size_t(physical)] = first;
        }
    }

    bool hasSubAccounts(int physical) const
    {
        const QByteArrayView account = m_chart.account(physical);
        int count = 0;
        for (int i = m_firstIgnoringCase[size_t(physical)]; i < m_chart.size() && count < 2; ++i) {
            if (!m_chart.account(i).startsWith(account))
                break;
            ++count;
        }
        return count > 1;
    }

private:
    const Chart& m_chart;
    std::vector<int> m_firstIgnoringCase;  // by physical index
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
// Lines are gathered and written in large blocks.
class MapFile {
public:
    explicit MapFile(const QString& path) : m_file(path)
    {
        QFile::remove(path);
        m_open = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }

    void write(const std::string& line)
    {
        if (!m_open)
            return;
        m_buffer.append(line);
        if (m_buffer.size() >= kBlock)
            writeBuffer();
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
    std::string m_buffer;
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
    const std::vector<int> order = sortedByBytes(chart.accounts());
    const SubAccountTest subAccounts(chart, order);
    const int count = chart.size();
    if (count > 0)
        feedback.setProgress(count, 0);

    const Lists lists{win1250::encode(request.listWyd), win1250::encode(request.listDoch),
                      win1250::encode(request.listPlan), win1250::encode(request.listZan)};
    const std::string partNumber = typedText(request.partNumber);
    const std::string operatorName = typedText(request.operatorName);
    // The whole line is converted by the character standard, but its fixed
    // texts hold no byte the conversion changes, and the typed texts are
    // prepared above; so only the texts from kpk.dbf go through the table.
    const ByteTable conversion = conversionTable(request.charStandard);
    const ByteTable names = nameTable(conversion);

    // The bar moves in steps of a thousandth at most, so that a large chart
    // does not spend its time repainting it.
    int shownStep = -1;
    std::string line;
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
        const bool paragraphLeaf = hasParagraph && !hasDetail && !subAccounts.hasSubAccounts(physical);
        const bool detailLeaf = hasDetail && !subAccounts.hasSubAccounts(physical);

        line.clear();
        // Fields 1 to 3.
        appendMapped(line, account, conversion);
        line += ';';
        appendMapped(line, chart.name(physical), names);
        line += ';';
        line += partNumber;
        line += ';';
        // Fields 4 to 22.
        appendMapped(line, parts.chapter.first(std::min<qsizetype>(3, parts.chapter.size())), conversion);
        line += ';';
        appendMapped(line, parts.chapter, conversion);
        line += ';';
        appendMapped(line, parts.paragraph, conversion);
        line += ';';
        appendMapped(line, parts.detail, conversion);
        line += ';';
        line += inDoch ? "D;" : "W;";
        line += " ; ; ;";
        line += paragraphLeaf ? "1;" : "0;";
        line += detailLeaf ? "1;" : "0;";
        line += "0;0;";
        line += inPlan || inZan ? "1;" : "0;";
        line += inDoch ? "1;" : "0;";
        line += inWyd ? "1;" : "0;";
        line += "0;0;2010-09-01;2100-12-31;";
        // Field 23.
        line += operatorName;
        line += ";\r\n";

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
