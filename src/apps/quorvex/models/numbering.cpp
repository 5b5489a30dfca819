/*
 * Turns numbering patterns into invoice numbers and back, and finds the next free number of a
 * period. A pattern is first split into pieces; formatting fills them in, and reading a number
 * back strips the fixed text around the sequence. The next number comes from reading the sequences
 * of the period's existing numbers under the current pattern and adding one to the highest. No
 * counter is kept, so the stored invoices alone decide.
 */
#include "apps/quorvex/models/numbering.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/settings.h"
#include "apps/quorvex/models/settings_queries.h"
#include "platform/storage/query.h"

namespace quorvex::models {

namespace {

enum class Token { Text, Sequence, Year, ShortYear, Month };

struct Piece {
  Token token;
  std::string text;  // the free text of a Text piece
};

// The pattern split into free text and tokens; nothing when a brace opens no known token.
std::optional<std::vector<Piece>> parsePattern(std::string_view pattern) {
  // Each name includes its closing brace, so "{YY}" cannot match the start of "{YYYY}" and the
  // order of the table does not matter.
  static constexpr std::pair<std::string_view, Token> kTokens[] = {
      {"{n}", Token::Sequence}, {"{YYYY}", Token::Year}, {"{YY}", Token::ShortYear}, {"{MM}", Token::Month}};
  std::vector<Piece> pieces;
  std::string text;
  size_t i = 0;
  while (i < pattern.size()) {
    // A closing brace is consumed only as part of a token, so one met here has no opening and the
    // pattern is refused.
    if (pattern[i] == '}') return std::nullopt;
    if (pattern[i] != '{') {
      text.push_back(pattern[i++]);
      continue;
    }
    bool known = false;
    for (const auto& [name, token] : kTokens) {
      if (pattern.substr(i).starts_with(name)) {
        // The free text gathered so far goes in before the token, keeping the pieces in pattern
        // order.
        if (!text.empty()) pieces.push_back({Token::Text, std::move(text)});
        // A moved-from string has no guaranteed content, so it is emptied before more text is
        // gathered.
        text.clear();
        pieces.push_back({token, {}});
        i += name.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  if (!text.empty()) pieces.push_back({Token::Text, std::move(text)});
  return pieces;
}

// Gives the tokens fixed by the date: for March 2005 they are "2005", "05" and "03". Text and
// Sequence give nothing here, as the callers handle them.
std::string tokenText(Token token, const CustomDate& date) {
  switch (token) {
    case Token::Year:
      return fmt::format("{:04}", date.Year());
    case Token::ShortYear:
      return fmt::format("{:02}", date.Year() % 100);
    case Token::Month:
      return fmt::format("{:02}", date.Month());
    default:
      return {};
  }
}

bool hasMonth(std::string_view pattern) { return pattern.find("{MM}") != std::string_view::npos; }

}  // namespace

// Exactly one {n} is required. Without it all numbers of a period would be equal, and with two a
// number could not be read back; an empty pattern fails too.
bool IsNumberingPattern(std::string_view pattern) {
  const auto pieces = parsePattern(pattern);
  if (!pieces) return false;
  int sequences = 0;
  for (const Piece& p : *pieces) sequences += p.token == Token::Sequence ? 1 : 0;
  return sequences == 1;
}

// The sequence is written without padding. A pattern that cannot be parsed gives an empty number,
// so check it with IsNumberingPattern first.
std::string FormatInvoiceNumber(std::string_view pattern, int64_t sequence, const CustomDate& date) {
  std::string number;
  for (const Piece& p : parsePattern(pattern).value_or(std::vector<Piece>{})) {
    if (p.token == Token::Text) {
      number += p.text;
    } else if (p.token == Token::Sequence) {
      number += std::to_string(sequence);
    } else {
      number += tokenText(p.token, date);
    }
  }
  return number;
}

// The inverse of FormatInvoiceNumber for the same pattern and date. With "FV/{n}/{MM}/{YYYY}" in
// March 2025, "FV/12/03/2025" has "FV/" before and "/03/2025" after, leaving 12.
std::optional<int64_t> SequenceOf(std::string_view pattern, std::string_view number, const CustomDate& date) {
  const auto pieces = parsePattern(pattern);
  if (!pieces) return std::nullopt;
  // Everything but the sequence is fixed text for the period, so the sequence is what lies between
  // the text before it and the text after it.
  std::string before, after;
  bool seen = false;
  for (const Piece& p : *pieces) {
    std::string& side = seen ? after : before;
    if (p.token == Token::Sequence) {
      if (seen) return std::nullopt;
      seen = true;
    } else {
      side += p.token == Token::Text ? p.text : tokenText(p.token, date);
    }
  }
  // The length test demands at least one character for the sequence and keeps the two sides from
  // overlapping: under "A{n}A" the number "A" both starts and ends correctly but holds no
  // sequence.
  if (!seen || number.size() <= before.size() + after.size() || !number.starts_with(before) ||
      !number.ends_with(after)) {
    return std::nullopt;
  }
  const std::string_view digits = number.substr(before.size(), number.size() - before.size() - after.size());
  // The whole middle part must be consumed, so "12a" is refused, while "007" reads as 7.
  // std::from_chars accepts a minus sign, hence the test for negative values.
  int64_t sequence = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
  // A sequence beyond any real count of invoices is not one of ours (and could not be counted on).
  if (ec != std::errc() || end != digits.data() + digits.size() || sequence < 0 || sequence > 999999999) {
    return std::nullopt;
  }
  return sequence;
}

// A stored pattern that is empty or invalid falls back to the default, so the callers get one that
// can be formatted.
std::string NumberingPattern(storage::Connection& connection) {
  const std::string pattern = StoredNumberingPattern(connection, "numbering");
  return IsNumberingPattern(pattern) ? pattern : std::string(kDefaultNumbering);
}

std::string NextInvoiceNumber(storage::Connection& connection, const CustomDate& date) {
  return NextNumber(connection, NumberingPattern(connection), date);
}

std::string NumberingPatternOf(storage::Connection& connection, InvoiceKind kind) {
  switch (kind) {
    case InvoiceKind::Correction:
      return CorrectionNumberingPattern(connection);
    case InvoiceKind::Proforma: {
      const std::string pattern = StoredNumberingPattern(connection, "proforma_numbering");
      return IsNumberingPattern(pattern) ? pattern : std::string(kDefaultProformaNumbering);
    }
    // Ordinary invoices leave the switch for the general pattern below.
    case InvoiceKind::Vat:
      break;
  }
  return NumberingPattern(connection);
}

std::string NextNumberOf(storage::Connection& connection, InvoiceKind kind, const CustomDate& date) {
  return NextNumber(connection, NumberingPatternOf(connection, kind), date);
}

// Takes the highest sequence plus one, so gaps are not filled: 1, 2 and 5 give 6, and a period
// with no matching number starts at 1. Numbers of another pattern are skipped. Nothing is
// reserved: until the number is stored, another call returns the same one.
std::string NextNumber(storage::Connection& connection, const std::string& pattern, const CustomDate& date) {
  // The month token decides how often counting restarts: for March 2025 the period is "2025-03"
  // with {MM} and "2025" without it, even if the pattern shows no year.
  const bool monthly = hasMonth(pattern);
  // Dates are stored as YYYY-MM-DD (older rows possibly with a time after it): the period is a prefix.
  const std::string period =
      monthly ? fmt::format("{:04}-{:02}", date.Year(), date.Month()) : fmt::format("{:04}", date.Year());
  int64_t highest = 0;
  for (const std::string& number : NumbersInPeriod(connection, period)) {
    if (auto sequence = SequenceOf(pattern, number, date)) highest = std::max(highest, *sequence);
  }
  return FormatInvoiceNumber(pattern, highest + 1, date);
}

}  // namespace quorvex::models
