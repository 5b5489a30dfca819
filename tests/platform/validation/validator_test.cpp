// The rule engine on records described only for these tests: rule order, first failure per field,
// omitempty, dive paths, optional values, type functions, and the text checks behind the rules.
#include "platform/validation/validator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/validation/rules.h"

namespace quorvex::validation {
namespace {

using storage::N;

// The element type of Order::Lines. Its rules stand in the table below, which the RecordOf
// overload ties to the type by a pointer argument. Amount is "required", and for a plain number 0
// counts as missing.
struct Line {
  uint64_t ID = 0;
  std::string Name;
  double Amount = 0;
};
// clang-format off
inline constexpr auto kLine = storage::Describe<Line>("Line", "lines", {},
    storage::F("ID",     &Line::ID,     "ID",     N, "",                 "id",     "integer"),
    storage::F("Name",   &Line::Name,   "name",   N, "required,min=2",   "name",   "text"),
    storage::F("Amount", &Line::Amount, "amount", N, "required,numeric", "amount", "real"));
// clang-format on
constexpr const auto& RecordOf(const Line*) { return kLine; }

// A value whose rules see it only through a type function: "" stands for nothing.
struct Code {
  std::string text;
};

// One field for each kind of rule. Vat is optional, so that absent and false are different
// answers, and TaxNumber's required_if refers to it by its member name. ID, Remark and Days carry
// no rule and must never be reported.
struct Order {
  uint64_t ID = 0;
  std::optional<bool> Vat;
  std::string Title;
  std::string Email;
  std::string TaxNumber;
  Code Reference;
  std::vector<Line> Lines;
  std::string Remark;
  std::optional<int64_t> Days;
  std::string Count;
};
// clang-format off
inline constexpr auto kOrder = storage::Describe<Order>("Order", "orders", {},
    storage::F("ID",        &Order::ID,        "ID",         N, "",                    "id",         "integer"),
    storage::F("Vat",       &Order::Vat,       "vat",        N, "required",            "vat",        "numeric"),
    storage::F("Title",     &Order::Title,     "title",      N, "required,min=3",      "title",      "text"),
    storage::F("Email",     &Order::Email,     "email",      N, "omitempty,email",     "email",      "text"),
    storage::F("TaxNumber", &Order::TaxNumber, "tax_number", N, "required_if=Vat true", "tax_number", "text"),
    storage::F("Reference", &Order::Reference, "reference",  N, "omitempty,min=1",     "reference",  "text"),
    storage::F("Lines",     &Order::Lines,     "lines",      N, "dive",                "",           ""),
    storage::F("Remark",    &Order::Remark,    "remark",     N, "",                    "remark",     "text"),
    storage::F("Days",      &Order::Days,      "days",       N, "",                    "days",       "integer"),
    storage::F("Count",     &Order::Count,     "count",      N, "numeric",             "count",      "text"));
// clang-format on
constexpr const auto& RecordOf(const Order*) { return kOrder; }

Validator engine() {
  Validator v;
  // From here on the rules see a Code as an optional text: nullopt means there is no value, which
  // omitempty skips and other rules fail.
  v.RegisterTypeFunc<Code>([](const Code& c) -> std::optional<std::string> {
    if (c.text.empty()) return std::nullopt;
    return c.text;
  });
  return v;
}

// The least that passes: Email and Reference are omitempty, and Lines may be empty. Count must be
// set because its numeric rule has no omitempty before it, and TaxNumber because Vat is true.
Order validOrder() {
  Order o;
  o.Vat = true;
  o.Title = "Order";
  o.TaxNumber = "123";
  o.Count = "1";
  return o;
}

using Failures = std::vector<std::tuple<std::string, std::string, std::string>>;

// Reduces each error to path, rule and parameter, so that a whole result, its order included, can
// be compared at once.
Failures failuresOf(const Order& o) {
  Failures out;
  for (const auto& e : engine().Struct(o)) out.emplace_back(e.path, e.rule, e.param);
  return out;
}

TEST(Validator, ValidRecordHasNoFailures) { EXPECT_EQ(failuresOf(validOrder()), Failures{}); }

TEST(Validator, ReportsTheFirstFailingRuleOfEachFieldInFieldOrder) {
  Order o;  // Vat absent, Title empty, Count empty
  o.Lines = {Line{0, "ab", 1}, Line{0, "x", 0}, Line{0, "", 2}};
  EXPECT_EQ(failuresOf(o), (Failures{
                               {"Order.Vat", "required", ""},
                               {"Order.Title", "required", ""},
                               {"Order.Lines[1].Name", "min", "2"},
                               {"Order.Lines[1].Amount", "required", ""},
                               {"Order.Lines[2].Name", "required", ""},
                               {"Order.Count", "numeric", ""},
                           }));
}

TEST(Validator, FieldErrorCarriesTheFieldsOwnName) {
  Order o = validOrder();
  o.Lines = {Line{0, "", 1}};
  auto errors = engine().Struct(o);
  ASSERT_EQ(errors.size(), 1u);
  // The name is that of the member, "Name", and not the "name" that the table gives beside it. The
  // path starts with the record's name and counts list elements from 0.
  EXPECT_EQ(errors[0].field, "Name");
  EXPECT_EQ(errors[0].path, "Order.Lines[0].Name");
}

TEST(Validator, RulesOfOneField) {
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    void (*change)(Order&);
    Failures expected;
  };
  // The length cases tell characters from bytes: "Żó" takes 4 bytes, which would pass min=3, but
  // it is 2 code points and fails. Three spaces are a filled text, since nothing is trimmed.
  const Case cases[] = {
      {"present false passes required", [](Order& o) { o.Vat = false; }, {}},
      {"text of spaces is filled", [](Order& o) { o.Title = "   "; }, {}},
      {"min counts code points", [](Order& o) { o.Title = "Żół"; }, {}},
      {"min two code points of four bytes", [](Order& o) { o.Title = "Żó"; }, {{"Order.Title", "min", "3"}}},
      {"omitempty skips an empty email", [](Order& o) { o.Email = ""; }, {}},
      {"email without at sign",
       [](Order& o) { o.Email = "jan.example.com"; },
       {{"Order.Email", "email", ""}}},
      {"required_if applies when Vat is true",
       [](Order& o) { o.TaxNumber = ""; },
       {{"Order.TaxNumber", "required_if", "Vat true"}}},
      {"required_if passes when Vat is false", [](Order& o) { o.Vat = false, o.TaxNumber = ""; }, {}},
      {"required_if passes when Vat is absent",
       [](Order& o) { o.Vat.reset(), o.TaxNumber = ""; },
       {{"Order.Vat", "required", ""}}},
      {"type function giving nothing is skipped by omitempty", [](Order& o) { o.Reference = {}; }, {}},
      {"type function text is checked", [](Order& o) { o.Reference = {"R"}; }, {}},
      {"numeric refuses a bare point", [](Order& o) { o.Count = "1."; }, {{"Order.Count", "numeric", ""}}},
      {"an empty list passes dive", [](Order& o) { o.Lines.clear(); }, {}},
  };
  for (const auto& c : cases) {
    // A fresh valid record for each case, so every failure comes from that one change.
    Order o = validOrder();
    c.change(o);
    EXPECT_EQ(failuresOf(o), c.expected) << c.what;
  }
}

// Both Code fields lack omitempty, so a value the type function gives up on goes straight to the
// rules.
struct Dated {
  uint64_t ID = 0;
  Code When;
  Code Other;
};
// clang-format off
inline constexpr auto kDated = storage::Describe<Dated>("Dated", "dated", {},
    storage::F("ID",    &Dated::ID,    "ID",    N, "",            "id",    "integer"),
    storage::F("When",  &Dated::When,  "when",  N, "numeric,min=1", "when",  "text"),
    storage::F("Other", &Dated::Other, "other", N, "required",    "other", "text"));
// clang-format on
constexpr const auto& RecordOf(const Dated*) { return kDated; }

TEST(Validator, NothingFromATypeFunctionFailsTheFirstRule) {
  auto errors = engine().Struct(Dated{});
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].path, "Dated.When");
  // The failure is charged to the first rule in the list, numeric, and not to min, which is also
  // there.
  EXPECT_EQ(errors[0].rule, "numeric");
  EXPECT_EQ(errors[1].path, "Dated.Other");
  EXPECT_EQ(errors[1].rule, "required");
  EXPECT_TRUE(engine().Struct(Dated{0, {"12"}, {"x"}}).empty());
}

// The table names a rule, "nope", that nobody registers.
struct Faulty {
  uint64_t ID = 0;
  std::string Name;
};
// clang-format off
inline constexpr auto kFaulty = storage::Describe<Faulty>("Faulty", "faulty", {},
    storage::F("ID",   &Faulty::ID,   "ID",   N, "",              "id",   "integer"),
    storage::F("Name", &Faulty::Name, "name", N, "required,nope", "name", "text"));
// clang-format on
constexpr const auto& RecordOf(const Faulty*) { return kFaulty; }

TEST(Validator, UnknownRuleIsAFaultOfTheTable) {
  // Name is filled so that required passes and the unknown rule is the next one. A wrong table
  // throws; it is not reported as a failure of the user's data.
  EXPECT_THROW(engine().Struct(Faulty{0, "x"}), UndefinedRule);
}

// Both rules use title_is, which does not exist until the test registers it, each with its own
// parameter.
struct Named {
  uint64_t ID = 0;
  std::string Title;
  std::optional<bool> Flag;
};
// clang-format off
inline constexpr auto kNamed = storage::Describe<Named>("Named", "named", {},
    storage::F("ID",    &Named::ID,    "ID",    N, "",              "id",    "integer"),
    storage::F("Title", &Named::Title, "title", N, "title_is=Plan", "title", "text"),
    storage::F("Flag",  &Named::Flag,  "flag",  N, "title_is=x",    "flag",  "numeric"));
// clang-format on
constexpr const auto& RecordOf(const Named*) { return kNamed; }

TEST(Validator, RegisteredRuleSeesParameterRecordAndContext) {
  Validator v = engine();
  std::vector<std::string> seen;
  // The rule keeps a reference to seen, so the vector has to live as long as the validator may
  // call it.
  v.RegisterValidation("title_is", [&](const FieldLevel& fl) {
    // Parent gives the record that holds the field; As yields a pointer to be tested before use,
    // hence the "?" below.
    const Named* record = fl.Parent()->As<Named>();
    // The any_cast needs exactly a std::string and throws on another type, which is why Struct is
    // passed std::string("ctx") and not a bare literal.
    seen.push_back(std::string(fl.FieldName()) + "|" + std::string(fl.Param()) + "|" +
                   std::any_cast<std::string>(fl.Context()) + "|" + (record ? record->Title : "?"));
    return fl.Field().text == fl.Param();
  });
  Named n{0, "Plan", std::nullopt};
  auto errors = v.Struct(n, std::string("ctx"));
  // The rule ran on Title; on Flag, an optional holding nothing, it fails without running.
  EXPECT_EQ(seen, std::vector<std::string>{"Title|Plan|ctx|Plan"});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "Named.Flag");
  // The parameter comes from the table, so it is reported although the rule itself did not run.
  EXPECT_EQ(errors[0].param, "x");
}

TEST(RuleTexts, Numeric) {
  // An optional sign, then digits, then optionally a point with digits after it: a digit is needed
  // on both sides of the point. Exponents, hex, commas and spaces are refused.
  const std::pair<const char*, bool> cases[] = {
      {"0", true},    {"12", true},  {"+1", true},   {"-1.5", true},   {"12.50", true},
      {"", false},    {"-", false},  {".5", false},  {"5.", false},    {"1e3", false},
      {"1,5", false}, {" 1", false}, {"0x1", false}, {"1.2.3", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(IsNumericText(text), ok) << text;
}

TEST(RuleTexts, EmailAddress) {
  // The domain needs no dot, so a@b passes. A quoted name may hold a space or an escaped quote,
  // and an address in brackets may stand for the domain. Letters outside ASCII pass as long as
  // their UTF-8 is well formed, and spaces around the address are not trimmed but refused.
  const std::pair<const char*, bool> cases[] = {
      {"jan@example.com", true},
      {"jan.kowalski+faktury@example.com.pl", true},
      {"a@b", true},
      {"łukasz@przykład.pl", true},
      {"юлія@приклад.укр", true},
      {"\"jan kowalski\"@example.com", true},
      {"\"a\\\"b\"@example.com", true},
      {"jan@[127.0.0.1]", true},
      {"!#$%&'*+-/=?^_`{|}~@example.com", true},
      {"", false},
      {"jan.example.com", false},
      {"@example.com", false},
      {"jan@", false},
      {"jan@@example.com", false},
      {"jan..kowalski@example.com", false},
      {".jan@example.com", false},
      {"jan.@example.com", false},
      {"jan@example..com", false},
      {"jan@example.com.", false},
      {"jan kowalski@example.com", false},
      {"jan@exa mple.com", false},
      {"jan@example.com ", false},
      {"\"unclosed@example.com", false},
      {"jan@[1.2.3.4", false},
      {"jan(comment)@example.com", false},
      {"\xC3@example.com", false},      // a cut UTF-8 sequence
      {"\xC0\xAF@example.com", false},  // an overlong form
  };
  for (auto [text, ok] : cases) EXPECT_EQ(IsEmailAddress(text), ok) << text;
}

TEST(RuleTexts, CodePoints) {
  EXPECT_EQ(CodePointCount(""), 0u);
  EXPECT_EQ(CodePointCount("abc"), 3u);
  // Three of the four letters take 2 bytes each, so the text is 7 bytes long.
  EXPECT_EQ(CodePointCount("Żółw"), 4u);
  // A sign of 3 bytes and one of 4; the second would also count as two units in UTF-16, but here
  // it is one.
  EXPECT_EQ(CodePointCount("€𝄞"), 2u);
}

}  // namespace
}  // namespace quorvex::validation
