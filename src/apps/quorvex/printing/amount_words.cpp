#include "apps/quorvex/printing/amount_words.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvex::program {
namespace {

// Index 0 is empty; every word starts with a blank.
constexpr std::array<const char*, 10> kUnits = {"",      " jeden", " dwa",    " trzy",  " cztery",
                                                " pięć", " sześć", " siedem", " osiem", " dziewięć"};
constexpr std::array<const char*, 10> kTeens = {"",
                                                " jedenaście",
                                                " dwanaście",
                                                " trzynaście",
                                                " czternaście",
                                                " piętnaście",
                                                " szesnaście",
                                                " siedemnaście",
                                                " osiemnaście",
                                                " dziewiętnaście"};
constexpr std::array<const char*, 10> kTens = {"",
                                               " dziesięć",
                                               " dwadzieścia",
                                               " trzydzieści",
                                               " czterdzieści",
                                               " pięćdziesiąt",
                                               " sześćdziesiąt",
                                               " siedemdziesiąt",
                                               " osiemdziesiąt",
                                               " dziewięćdziesiąt"};
constexpr std::array<const char*, 10> kHundreds = {"",           " sto",        " dwieście", " trzysta",
                                                   " czterysta", " pięćset",    " sześćset", " siedemset",
                                                   " osiemset",  " dziewięćset"};
// Per power of a thousand: the forms for one, for 2-4, and for the rest.
constexpr std::array<std::array<const char*, 3>, 7> kScales = {{
    {"", "", ""},
    {" tysiąc", " tysiące", " tysięcy"},
    {" milion", " miliony", " milionów"},
    {" miliard", " miliardy", " miliardów"},
    {" bilion", " biliony", " bilionów"},
    {" biliard", " biliardy", " biliardów"},
    {" trylion", " tryliony", " trylionów"},
}};

// The words of a whole number, each after a blank: 1234 → " jeden tysiąc dwieście trzydzieści cztery".
std::string numberInWords(uint64_t n) {
  if (n == 0) return " zero";
  std::vector<unsigned> groups;
  for (; n > 0; n /= 1000) groups.push_back(static_cast<unsigned>(n % 1000));
  std::string words;
  for (std::size_t k = groups.size(); k-- > 0;) {
    unsigned group = groups[k];
    if (group == 0) continue;
    unsigned h = group / 100, t = group % 100 / 10, u = group % 10, teen = 0;
    if (t == 1 && u > 0) {
      teen = u;
      t = u = 0;
    }
    int form = 2;
    if (u == 1 && h == 0 && t == 0 && teen == 0) {
      form = 0;
    } else if (u >= 2 && u <= 4) {
      form = 1;
    }
    words += std::string(kHundreds[h]) + kTens[t] + kTeens[teen] + kUnits[u] + kScales[k][form];
  }
  return words;
}

// The form of a noun after the number n: 0 for one, 1 for 2-4 (but not 12-14) at the end, 2 otherwise
// ("jeden dolar", "dwa dolary", "pięć dolarów", "dwadzieścia dwa dolary", "dwanaście dolarów").
int formAfter(uint64_t n) {
  if (n == 1) return 0;
  const uint64_t last = n % 10, lastTwo = n % 100;
  return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? 1 : 2;
}

struct CurrencyWords {
  std::string_view code;
  std::array<const char*, 3> unit;   // one, 2-4, the rest
  std::array<const char*, 3> minor;  // its hundredth
};

constexpr std::array<CurrencyWords, 4> kCurrencyWords = {{
    {"EUR", {"euro", "euro", "euro"}, {"cent", "centy", "centów"}},
    {"USD",
     {"dolar amerykański", "dolary amerykańskie", "dolarów amerykańskich"},
     {"cent", "centy", "centów"}},
    {"GBP", {"funt szterling", "funty szterlingi", "funtów szterlingów"}, {"pens", "pensy", "pensów"}},
    {"CHF",
     {"frank szwajcarski", "franki szwajcarskie", "franków szwajcarskich"},
     {"centym", "centymy", "centymów"}},
}};

}  // namespace

std::string AmountInWords(const money::Decimal& amount, std::string_view currency) {
  // Whole hundredths as text: the decimal rounded to two places, its point taken out.
  std::string text = amount.Round(2).String();
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.erase(0, 1);
  std::string whole = text, fraction;
  if (auto point = text.find('.'); point != std::string::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  fraction.resize(2, '0');
  uint64_t units = std::stoull(whole);
  unsigned hundredths = static_cast<unsigned>(std::stoul(fraction));
  std::string words = (negative ? "minus" : "") + numberInWords(units);
  const CurrencyWords* named = nullptr;
  for (const CurrencyWords& c : kCurrencyWords) {
    if (c.code == currency) named = &c;
  }
  if (currency.empty() || currency == "PLN") {
    words += " zł";
    if (hundredths != 0) words += " i" + numberInWords(hundredths) + " gr";
  } else if (named != nullptr) {
    words += std::string(" ") + named->unit[formAfter(units)];
    if (hundredths != 0)
      words += " i" + numberInWords(hundredths) + " " + named->minor[formAfter(hundredths)];
  } else {
    // A currency without Polish names here: its code, and the hundredths as a fraction.
    words += " " + std::string(currency);
    if (hundredths != 0) words += " " + fraction + "/100";
  }
  return words.front() == ' ' ? words.substr(1) : words;
}

}  // namespace quorvex::program
