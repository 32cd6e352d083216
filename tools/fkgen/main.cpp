// tarvin-fkgen: writes DOS-edition FK data (kpk.dbf, kso.dbf) for the demo
// and for benchmarks.
//
//   tarvin-fkgen --demo DIR
//       a small, realistic chart of a fire-service unit under the default
//       account lists 1300, 1301 and 998, names in code page 852
//   tarvin-fkgen --synthetic DIR --accounts N --balances M [--seed S]
//       a large chart of N accounts and M balances records in shuffled
//       physical order, for benchmarks

#include <shapefil.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Field widths and decimals of the dBASE columns used in both files. Writer::append cuts longer
// text to these widths, so an account number over 30 characters is truncated.
constexpr int kAccountWidth = 30;
constexpr int kNameWidth = 40;
constexpr int kAmountWidth = 15;
constexpr int kAmountDecimals = 2;
// Each balances record holds one debit and one credit amount per month, so kso.dbf gets 3 + 2 * 12
// = 27 fields.
constexpr int kMonths = 12;

// A fixed generator, so the same seed gives the same files everywhere.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : m_state(seed) {}
    // Each call moves the state on by a fixed step and mixes it. The output depends only on the
    // seed and the number of earlier calls, so moving any call in the writers below changes every
    // later value.
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Reduces a draw to 0..bound-1 by remainder. bound must be nonzero, which is why callers pass
    // values such as monthly * 3 + 1. Example: below(100) < 10 holds for about one call in ten.
    uint64_t below(uint64_t bound) { return next() % bound; }

private:
    uint64_t m_state;
};

// UTF-8 text to code page 852: ASCII and the eighteen Polish letters.
std::string toCp852(const std::string& utf8)
{
    static const struct {
        const char* letter;
        char byte;
    } kLetters[] = {
        {"Ą", char(0xA4)}, {"Ć", char(0x8F)}, {"Ę", char(0xA8)}, {"Ł", char(0x9D)}, {"Ń", char(0xE3)},
        {"Ó", char(0xE0)}, {"Ś", char(0x97)}, {"Ź", char(0x8D)}, {"Ż", char(0xBD)}, {"ą", char(0xA5)},
        {"ć", char(0x86)}, {"ę", char(0xA9)}, {"ł", char(0x88)}, {"ń", char(0xE4)}, {"ó", char(0xA2)},
        {"ś", char(0x98)}, {"ź", char(0xAB)}, {"ż", char(0xBE)},
    };
    std::string out;
    // ASCII bytes are copied unchanged. Any other byte must start one of the listed UTF-8 letters,
    // matched byte by byte, and that letter becomes one output byte. Any other non-ASCII text,
    // such as a German umlaut, throws with the whole input in the message.
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += utf8[i++];
            continue;
        }
        bool found = false;
        for (const auto& l : kLetters) {
            const size_t n = std::strlen(l.letter);
            if (utf8.compare(i, n, l.letter) == 0) {
                out += l.byte;
                i += n;
                found = true;
                break;
            }
        }
        if (!found)
            throw std::runtime_error("no code page 852 letter for text: " + utf8);
    }
    return out;
}

// Amounts in hundredths; kBlank leaves the field empty.
constexpr int64_t kBlank = INT64_MIN;

// One row of kso.dbf. A default record has every amount blank, so only the amounts a writer sets
// come out as numbers.
struct BalancesRecord {
    std::string account;
    int64_t openingDebit = kBlank;
    int64_t openingCredit = kBlank;
    int64_t debit[kMonths];
    int64_t credit[kMonths];
    BalancesRecord()
    {
        std::fill(debit, debit + kMonths, kBlank), std::fill(credit, credit + kMonths, kBlank);
    }
};

struct ChartRecord {
    std::string account;
    std::string name;  // code page 852
    char kind;         // 'B' balance sheet, 'W' expense, 'D' income, 'P' plan
};

// Creates one dBASE file and appends rows to it. All addField calls must come before the first
// append, and the file is finished by DBFClose when the Writer is destroyed. Any existing file at
// the path is removed first, so its records are not kept.
class Writer {
public:
    Writer(const std::string& path) : m_path(path)
    {
        std::filesystem::remove(path);
        m_dbf = DBFCreateEx(path.c_str(), "LDID/100");  // language driver 0x64: code page 852
        if (!m_dbf)
            throw std::runtime_error("cannot create " + path);
    }
    ~Writer()
    {
        if (m_dbf)
            DBFClose(m_dbf);
    }
    void addField(const char* name, char type, int width, int decimals = 0)
    {
        if (DBFAddNativeFieldType(m_dbf, name, type, width, decimals) < 0)
            throw std::runtime_error(std::string("cannot add field ") + name);
        // Widths and types are kept so that append can pad each value to its column without asking
        // the library.
        m_widths.push_back(width);
        m_types.push_back(type);
    }
    // Values as text, one a field; numbers are right-aligned.
    void append(const std::vector<std::string>& values)
    {
        // Each row starts with the record's deletion flag, where a space marks the row as not
        // deleted. Values must come in field order.
        m_tuple.assign(1, ' ');
        for (size_t i = 0; i < values.size(); ++i) {
            std::string v = values[i].substr(0, size_t(m_widths[i]));
            const std::string pad(size_t(m_widths[i]) - v.size(), ' ');
            // Example: in a width-15 'N' field, "12.34" becomes ten spaces followed by "12.34". A
            // 'C' field is padded on the right instead.
            m_tuple += m_types[i] == 'N' ? pad + v : v + pad;
        }
        // m_records equals the number of rows written so far, so each call writes a new row at the
        // end.
        if (!DBFWriteTuple(m_dbf, m_records++, m_tuple.data()))
            throw std::runtime_error("cannot write a record of " + m_path);
    }

private:
    std::string m_path;
    DBFHandle m_dbf = nullptr;
    std::vector<int> m_widths;
    std::vector<char> m_types;
    std::string m_tuple;
    int m_records = 0;
};

// Formats hundredths with two decimal places, keeping the sign apart so the fraction is never
// negative. -1234 gives "-12.34", 5 gives "0.05", and kBlank gives an empty field.
std::string amountText(int64_t cents)
{
    if (cents == kBlank)
        return std::string();
    char buf[32];
    const int64_t magnitude = cents < 0 ? -cents : cents;
    std::snprintf(buf, sizeof buf, "%s%" PRId64 ".%02" PRId64, cents < 0 ? "-" : "", magnitude / 100,
                  magnitude % 100);
    return buf;
}

void writeChart(const std::string& dir, const std::vector<ChartRecord>& chart)
{
    Writer kpk(dir + "/kpk.dbf");
    kpk.addField("SYM_KONTA", 'C', kAccountWidth);
    kpk.addField("NAZW_KONTA", 'C', kNameWidth);
    kpk.addField("TYP_KONTA", 'C', 1);
    for (const ChartRecord& r : chart)
        kpk.append({r.account, r.name, std::string(1, r.kind)});
}

// Fields are added in the order the values are pushed below: account, the two opening amounts,
// twelve debits, then twelve credits. Names run WN01..WN12 and MA01..MA12, and eight bytes hold
// the four characters plus the terminator.
void writeBalances(const std::string& dir, const std::vector<BalancesRecord>& balances)
{
    Writer kso(dir + "/kso.dbf");
    kso.addField("SYM_KONTA", 'C', kAccountWidth);
    kso.addField("BO_WN", 'N', kAmountWidth, kAmountDecimals);
    kso.addField("BO_MA", 'N', kAmountWidth, kAmountDecimals);
    char name[8];
    for (const char* side : {"WN", "MA"}) {
        for (int m = 1; m <= kMonths; ++m) {
            std::snprintf(name, sizeof name, "%s%02d", side, m);
            kso.addField(name, 'N', kAmountWidth, kAmountDecimals);
        }
    }
    std::vector<std::string> values;
    for (const BalancesRecord& r : balances) {
        values.clear();
        values.push_back(r.account);
        values.push_back(amountText(r.openingDebit));
        values.push_back(amountText(r.openingCredit));
        for (int m = 0; m < kMonths; ++m)
            values.push_back(amountText(r.debit[m]));
        for (int m = 0; m < kMonths; ++m)
            values.push_back(amountText(r.credit[m]));
        kso.append(values);
    }
}

// A year of turnovers on one side, with a few months left empty.
void fillMonths(SplitMix64& rng, int64_t* months, int64_t typical, int blankPercent)
{
    // A filled month is typical/2 plus 0..typical, so with typical 1000 it lies between 500 and
    // 1500. A month stays blank when its draw from 0..99 is below blankPercent.
    for (int m = 0; m < kMonths; ++m) {
        if (int(rng.below(100)) < blankPercent)
            months[m] = kBlank;
        else
            months[m] = typical / 2 + int64_t(rng.below(uint64_t(typical) + 1));
    }
}

void writeDemo(const std::string& dir)
{
    struct Account {
        const char* number;
        const char* name;
        char kind;
        int64_t monthly;  // typical monthly turnover in hundredths; 0: no balances record
        std::vector<const char*> subAccounts;
    };
    // A district fire-service headquarters: chapter 75411, some civil
    // protection in 75421; expenses on 1300, income on 1301, plan on 998.
    const std::vector<Account> accounts = {
        {"011", "Środki trwałe", 'B', 0, {"011-1", "011-2"}},
        {"101", "Kasa", 'B', 1250000, {}},
        {"130", "Rachunek bieżący jednostki", 'B', 0, {}},
        {"1300", "Rachunek bieżący - wydatki budżetowe", 'W', 0, {}},
        {"1300-75411-4010", "Wynagrodzenia osobowe pracowników", 'W', 0, {}},
        {"1300-75411-4010-01", "Wynagrodzenia osobowe - korpus cywilny", 'W', 4563210, {}},
        {"1300-75411-4050-01", "Uposażenia funkcjonariuszy", 'W', 31250075, {}},
        {"1300-75411-4060-01", "Inne należności funkcjonariuszy", 'W', 812040, {}},
        {"1300-75411-4070-01", "Nagrody roczne dla funkcjonariuszy", 'W', 0, {}},
        {"1300-75411-4110-01", "Składki na ubezpieczenia społeczne", 'W', 921533, {}},
        {"1300-75411-4120-01", "Składki na Fundusz Pracy", 'W', 112090, {}},
        {"1300-75411-4210-01", "Zakup materiałów i wyposażenia", 'W', 654321, {"-1", "-2"}},
        {"1300-75411-4210-02", "Paliwo do pojazdów pożarniczych", 'W', 1523477, {}},
        {"1300-75411-4260-01", "Zakup energii - strażnica", 'W', 431208, {}},
        {"1300-75411-4270-01", "Usługi remontowe \"Pożar-Serwis\"", 'W', 250000, {}},
        {"1300-75411-4300-01", "Zakup usług pozostałych", 'W', 338912, {}},
        {"1300-75411-4300-01-2", "Usługi pozostałe | środki UE", 'W', 120000, {}},
        {"1300-75411-4410-01", "Podróże służbowe krajowe", 'W', 45012, {}},
        {"1300-75411-4430-01", "Różne opłaty i składki (abonament 'RTV')", 'W', 23811, {}},
        {"1300-75411-6060-01", "Zakupy inwestycyjne - samochód ratowniczy", 'W', 0, {}},
        {"1300-75421-4210-01", "Zarządzanie kryzysowe - materiały", 'W', 0, {}},
        {"1301", "Rachunek bieżący - dochody budżetowe", 'D', 0, {}},
        {"1301-75411-0690", "Wpływy z różnych opłat", 'D', 12345, {}},
        {"1301-75411-0830", "Wpływy z usług - zabezpieczenie imprez", 'D', 250050, {}},
        {"1301-75411-0970", "Wpływy z różnych dochodów", 'D', 7030, {}},
        {"201-01", "Rozrachunki z odbiorcami", 'B', 0, {"-1", "-2"}},
        {"231", "Rozrachunki z tytułu wynagrodzeń", 'B', 4563210, {}},
        {"800", "Fundusz jednostki", 'B', 0, {}},
        {"998", "Zaangażowanie wydatków roku bieżącego", 'P', 0, {}},
        {"998-75411-4210-01", "Zaangażowanie - materiały i wyposażenie", 'P', 700000, {}},
        {"998-75411-4270-01", "Zaangażowanie - usługi remontowe", 'P', 300000, {}},
        {"998-75411-6060-01", "Zaangażowanie - zakupy inwestycyjne", 'P', 0, {}},
    };

    // A fixed seed, so the demo files come out the same on every run.
    SplitMix64 rng(2010);
    std::vector<ChartRecord> chart;
    std::vector<BalancesRecord> balances;
    // Builds one balances record and draws from the shared rng. The order of calls therefore
    // decides every amount in the demo.
    auto addBalances = [&](const std::string& number, char kind, int64_t monthly) {
        BalancesRecord r;
        r.account = number;
        const bool expense = kind == 'W' || kind == 'P';
        // Balance-sheet accounts get an opening debit between 0 and three times the monthly
        // figure. Both sides are filled, with about one month in ten left blank.
        if (kind == 'B') {
            r.openingDebit = int64_t(rng.below(uint64_t(monthly) * 3 + 1));
            r.openingCredit = kBlank;
            fillMonths(rng, r.debit, monthly, 10);
            fillMonths(rng, r.credit, monthly, 10);
        } else {
            // Expense and plan accounts turn over on the debit side, income accounts on the credit
            // side. Their opening amounts are zero rather than blank.
            fillMonths(rng, expense ? r.debit : r.credit, monthly, 8);
            // A few corrections on the other side.
            int64_t* other = expense ? r.credit : r.debit;
            // One month on the other side gets 0 to a twentieth of the monthly figure, replacing
            // whatever was there. With monthly 250000 that is up to 12500.
            other[int(rng.below(kMonths))] = int64_t(rng.below(uint64_t(monthly) / 20 + 1));
            r.openingDebit = 0;
            r.openingCredit = 0;
        }
        balances.push_back(r);
    };
    for (const Account& a : accounts) {
        chart.push_back({a.number, toCp852(a.name), a.kind});
        // Accounts with monthly 0 appear only in the chart.
        if (a.monthly > 0)
            addBalances(a.number, a.kind, a.monthly);
        // Sub-accounts get balances records but no chart entry. A sub starting with '-' extends
        // the parent number, so "-1" under "201-01" gives "201-01-1". Any other sub is a full
        // number, such as "011-1". Their monthly figure lies between 100000 and 999999 hundredths.
        for (const char* sub : a.subAccounts) {
            const std::string number = sub[0] == '-' ? a.number + std::string(sub) : std::string(sub);
            addBalances(number, a.kind, 100000 + int64_t(rng.below(900000)));
        }
    }
    // The synthetic account 998 itself has a balances record, but is only
    // three characters long: it is never written on its own.
    addBalances("998", 'P', 50000);
    // Physical order as the FK system leaves it: by entry, not by number.
    for (size_t i = balances.size() - 1; i > 0; --i)
        std::swap(balances[i], balances[size_t(rng.below(i + 1))]);
    // Both shuffles swap each position, from the end down, with a random position at or before it.
    // Neither vector is empty here, since the 998 record is always added and the account list is
    // fixed, so size() - 1 does not wrap.
    for (size_t i = chart.size() - 1; i > 0; --i)
        std::swap(chart[i], chart[size_t(rng.below(i + 1))]);

    // The directory is created only after all data is built, so a name toCp852 cannot map throws
    // before any file is written.
    std::filesystem::create_directories(dir);
    writeChart(dir, chart);
    writeBalances(dir, balances);
    std::printf("Zapisano dane F-K (%zu kont, %zu rekordów sald) w %s\n", chart.size(), balances.size(),
                dir.c_str());
}

void writeSynthetic(const std::string& dir, uint64_t accounts, uint64_t records, uint64_t seed)
{
    static const char* kSynthetic[] = {"1300", "1301", "998", "201", "101", "011"};
    static const char* kChapters[] = {"75411", "75412", "75421", "75495", "80146",
                                      "85154", "75401", "75410", "75414", "75478"};
    static const char* kNames[] = {
        "Wynagrodzenia osobowe pracowników",
        "Składki na ubezpieczenia społeczne",
        "Zakup materiałów i wyposażenia",
        "Zakup energii",
        "Usługi remontowe",
        "Podróże służbowe krajowe",
        "Różne opłaty i składki",
        "Wpływy z różnych dochodów",
        "Rozrachunki z odbiorcami",
        "Zaangażowanie wydatków",
        "Środki trwałe",
        "Należności \"Pożar\" - 'rozliczenie'",
    };
    constexpr uint64_t kDetails = 21;  // 0: the paragraph's own account, 1-20: details
    constexpr uint64_t kParagraphs = 100;
    // With 21 details, 100 paragraphs and 10 chapters, each synthetic account has 21000
    // combinations. The six synthetic accounts give 126000 distinct numbers per cycle.
    const uint64_t perSynthetic = kDetails * kParagraphs * std::size(kChapters);
    const uint64_t combinations = perSynthetic * std::size(kSynthetic);

    SplitMix64 rng(seed);
    std::vector<std::string> numbers;
    std::vector<ChartRecord> chart;
    numbers.reserve(accounts);
    chart.reserve(accounts);
    char buf[64];
    for (uint64_t i = 0; i < accounts; ++i) {
        // Example: i = 22 gives detail 1, paragraph 4010, chapter 75411 and synthetic 1300, so
        // "1300-75411-4010-01". i = 126000 wraps to c = 0 and gets the suffix "-1", giving
        // "1300-75411-4000-1".
        const uint64_t c = i % combinations;
        const uint64_t detail = c % kDetails;
        const uint64_t paragraph = 4000 + 10 * ((c / kDetails) % kParagraphs);
        const char* chapter = kChapters[(c / (kDetails * kParagraphs)) % std::size(kChapters)];
        const char* synthetic = kSynthetic[c / perSynthetic];
        // n is the length written so far, so each later part is appended after it.
        int n = std::snprintf(buf, sizeof buf, "%s-%s-%" PRIu64, synthetic, chapter, paragraph);
        if (detail)
            n += std::snprintf(buf + n, sizeof buf - size_t(n), "-%02" PRIu64, detail);
        if (i >= combinations)  // a funding source keeps further cycles apart
            std::snprintf(buf + n, sizeof buf - size_t(n), "-%" PRIu64, i / combinations);
        numbers.emplace_back(buf);
        const char* name = kNames[rng.below(std::size(kNames))];
        // The index is added so no two chart names are equal. The name is drawn from the rng, so
        // every later draw depends on this loop running first.
        chart.push_back({numbers.back(), toCp852(std::string(name) + " " + std::to_string(i)), 'W'});
    }

    // Every account gets one record; the rest go to random accounts, a third
    // of them on sub-accounts, a few on accounts missing from the chart.
    std::vector<uint32_t> owner(records);
    // The first `accounts` positions name each account once, so every account has a record
    // whenever records is at least accounts. The other positions name a random account. main keeps
    // accounts nonzero and within uint32_t.
    for (uint64_t j = 0; j < records; ++j)
        owner[j] = uint32_t(j < accounts ? j : rng.below(accounts));
    for (uint64_t j = records; j > 1; --j)
        std::swap(owner[j - 1], owner[size_t(rng.below(j))]);

    std::filesystem::create_directories(dir);
    Writer kso(dir + "/kso.dbf");
    kso.addField("SYM_KONTA", 'C', kAccountWidth);
    kso.addField("BO_WN", 'N', kAmountWidth, kAmountDecimals);
    kso.addField("BO_MA", 'N', kAmountWidth, kAmountDecimals);
    for (const char* side : {"WN", "MA"}) {
        for (int m = 1; m <= kMonths; ++m) {
            std::snprintf(buf, sizeof buf, "%s%02d", side, m);
            kso.addField(buf, 'N', kAmountWidth, kAmountDecimals);
        }
    }
    // One text per field: the account, two opening amounts and 24 monthly amounts, matching the
    // fields added above.
    std::vector<std::string> values(3 + 2 * kMonths);
    for (uint64_t j = 0; j < records; ++j) {
        // numbers is empty only when accounts is 0, which main refuses.
        std::string account = numbers.empty() ? std::string("999-00000-0000") : numbers[owner[j]];
        // About 2 records in 100 get a "999-" number, a prefix no chart account has. Records at
        // position accounts or later that draw 2..34 get a sub-account suffix from -1 to -9.
        const uint64_t r = rng.below(100);
        if (r < 2)
            account = "999-" + std::to_string(rng.below(100000));
        else if (r < 35 && j >= accounts)
            account += "-" + std::to_string(1 + rng.below(9));
        values[0] = account;
        for (size_t f = 1; f < values.size(); ++f)
            values[f] = rng.below(10) == 0 ? std::string() : amountText(int64_t(rng.below(10000000)));
        kso.append(values);
    }
    // The chart in shuffled physical order too, as years of additions leave it.
    for (size_t j = chart.size(); j > 1; --j)
        std::swap(chart[j - 1], chart[size_t(rng.below(j))]);
    // The chart is shuffled and written only after all balances draws, so its order depends on
    // both the seed and the record count.
    writeChart(dir, chart);
    std::printf("Zapisano dane F-K (%" PRIu64 " kont, %" PRIu64 " rekordów sald) w %s\n", accounts, records,
                dir.c_str());
}

int usage()
{
    std::fprintf(stderr,
                 "Użycie:\n"
                 "  tarvin-fkgen --demo KATALOG\n"
                 "  tarvin-fkgen --synthetic KATALOG --accounts N --balances M [--seed S]\n");
    return 2;
}

// Accepts only a whole decimal number. Empty text, trailing characters such as "10k", and values
// beyond unsigned long long (ERANGE) are refused, and value is then left unchanged.
bool parseCount(const char* text, uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || !end || *end || end == text)
        return false;
    value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string demo;
    std::string synthetic;
    uint64_t accounts = 0;
    uint64_t records = 0;
    uint64_t seed = 1;
    // Each option takes the next argument. A missing or unparsable value, or any unknown argument,
    // ends with usage and exit code 2. A repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--demo" && hasValue)
            demo = argv[++i];
        else if (arg == "--synthetic" && hasValue)
            synthetic = argv[++i];
        else if (arg == "--accounts" && hasValue && parseCount(argv[i + 1], accounts))
            ++i;
        else if (arg == "--balances" && hasValue && parseCount(argv[i + 1], records))
            ++i;
        else if (arg == "--seed" && hasValue && parseCount(argv[i + 1], seed))
            ++i;
        else
            return usage();
    }
    // Exactly one of --demo and --synthetic must be given.
    if (demo.empty() == synthetic.empty())
        return usage();
    // accounts must fit the uint32_t owner indexes, and records must fit Writer's int row index.
    // --accounts and --balances are ignored with --demo.
    if (!synthetic.empty() && (accounts == 0 || accounts > UINT32_MAX || records > INT32_MAX))
        return usage();
    try {
        if (!demo.empty())
            writeDemo(demo);
        else
            writeSynthetic(synthetic, accounts, records, seed);
    } catch (const std::exception& e) {
        // Errors thrown while writing, such as a letter toCp852 cannot map or a file that cannot
        // be created, end with exit code 1. Files already written are left in place.
        std::fprintf(stderr, "tarvin-fkgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
