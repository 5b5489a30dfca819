/*
 * Serves purchase invoices: listing them with the sums owed, showing one as JSON or XML, fetching
 * one by its KSeF number, and changing its payment, booking and note. Each handler checks its
 * input, calls the model or KSeF code and turns the exceptions it expects into HTTP answers. The
 * handlers that show a single invoice share one lookup, which has already answered 404 when it
 * returns nothing.
 */
#include "apps/quorvex/controllers/ReceivedInvoices.h"

#include <algorithm>
#include <map>
#include <regex>

#include "apps/quorvex/ksef/received.h"
#include "apps/quorvex/models/received_invoice.h"
#include "controllers/envelope.h"
#include "initializers/database.h"
#include "initializers/settings.h"
#include "platform/storage/query.h"
#include "utils/text/whole_number.h"

namespace quorvex::program {

namespace {

using nlohmann::json;
using validation::ErrorResponse;

// Zero and negative numbers are turned away before the cast, since -1 as uint64_t would become a
// huge id. Callers answer "0", "-3" and "abc" alike with 404.
std::optional<uint64_t> pathId(const http::Context& ctx) {
  const auto id = utils::ParseWholeNumber(ctx.Param("id"));
  if (!id || *id <= 0) return std::nullopt;
  return static_cast<uint64_t>(*id);
}

std::string setting(const char* field, const char* otherwise) {
  const auto settings = initializers::CurrentSettings();
  auto it = settings->find(field);
  return it != settings->end() && it->is_string() ? it->get<std::string>() : std::string(otherwise);
}

// The live record of the path, or nothing after answering 404.
std::optional<models::ReceivedInvoice> recordOf(http::Context& ctx) {
  // A malformed id and an unknown one both fall through to the same 404 below. Other database
  // errors are not caught here.
  if (const auto id = pathId(ctx)) {
    try {
      return storage::FindByID<models::ReceivedInvoice>(initializers::DB(), *id);
    } catch (const storage::RecordNotFound&) {
    }
  }
  controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  return std::nullopt;
}

}  // namespace

void ReceivedList(http::Context& ctx) {
  // Stays empty without a "year" parameter, which is not the same as a refused one.
  std::optional<int> year;
  if (const std::string text = ctx.Query("year"); !text.empty()) {
    const auto parsed = utils::ParseWholeNumber(text);
    // The range is checked on the wide number, so the later cast to int cannot lose digits.
    if (!parsed || *parsed < 1900 || *parsed > 2099) {
      controllers::SendValidationReport(ctx, {ErrorResponse{"year", "year", "1900-2099"}});
      return;
    }
    year = static_cast<int>(*parsed);
  }
  std::vector<models::ReceivedInvoice> found;
  try {
    found = models::ListReceived(initializers::DB(), year);
  } catch (const std::exception& e) {
    controllers::SendReadFailure(ctx, e);
    return;
  }
  json data = json::array();
  std::map<std::string, money::Decimal> owed;
  for (const models::ReceivedInvoice& r : found) {
    json entry = models::ReceivedJson(r, false);
    // Only entries whose "owed" is text are added up. Sums are kept per currency because amounts
    // in different currencies cannot be added: 10 EUR, 2.5 EUR and 7 PLN give 12.5 under EUR and 7
    // under PLN.
    if (entry["owed"].is_string()) {
      money::Decimal& sum = owed[r.Currency];
      sum = sum + money::Decimal::FromString(entry["owed"].get<std::string>());
    }
    // The move empties "entry", so its "owed" has to be read before this line.
    data.push_back(std::move(entry));
  }
  json byCurrency = json::object();
  for (const auto& [currency, sum] : owed) byCurrency[currency] = sum.String();
  // "owed" is the PLN sum alone and is "0" when no PLN invoice counted, whereas "owed_by_currency"
  // then has no PLN key at all.
  const auto pln = owed.find("PLN");
  controllers::SendList(ctx,
                        json{{"data", std::move(data)},
                             {"owed", pln == owed.end() ? std::string("0") : pln->second.String()},
                             {"owed_by_currency", std::move(byCurrency)}},
                        {});
}

void ReceivedGet(http::Context& ctx) {
  if (const auto record = recordOf(ctx)) controllers::SendData(ctx, models::ReceivedJson(*record));
}

void ReceivedXml(http::Context& ctx) {
  if (const auto record = recordOf(ctx))
    ctx.Status(200).Send(record->Xml.bytes, "application/xml; charset=utf-8");
}

void ReceivedLookup(http::Context& ctx) {
  const json body = json::parse(ctx.Req().body, nullptr, false);
  // Points into "body", which must therefore outlive it. A body that did not parse is not an
  // object, so it gives a null pointer and the same answer as a missing number.
  const json* number = body.is_object() && body.contains("ksef_number") ? &body["ksef_number"] : nullptr;
  if (!number || !number->is_string() || number->get<std::string>().empty()) {
    controllers::SendValidationReport(ctx, {ErrorResponse{"ksef_number", "required", ""}});
    return;
  }
  std::string text = number->get<std::string>();
  // Spaces are dropped and the letters a to f are made capital, while other characters stay: "ab
  // 1f-x" becomes "AB1F-x".
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' '; }), text.end());
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
  using Kind = ksef::ReceivedRefused::Kind;
  try {
    const models::KeptReceived kept = ksef::FetchReceived(
        initializers::DB(), text,
        {setting("KsefEnvironment", "test"), setting("Nip", ""), setting("KsefAuth", "token")});
    ctx.Status(200).SendJSON(
        json{{"data", models::ReceivedJson(kept.Invoice)}, {"existing", kept.Existing}}.dump());
  } catch (const ksef::ReceivedRefused& refused) {
    // Only a bad number gets the validation report and returns at once. The other cases set just a
    // status, and the refusal's own text is sent as the message after the switch.
    switch (refused.GetKind()) {
      case Kind::BadNumber:
        controllers::SendValidationReport(ctx, {ErrorResponse{"ksef_number", "ksef_number", ""}});
        return;
      case Kind::NotReady:
      case Kind::OwnSale:
        ctx.Status(400);
        break;
      case Kind::NotFound:
        ctx.Status(404);
        break;
      case Kind::Throttled:
        ctx.Status(429).Set("Retry-After", std::to_string(refused.RetryAfter().count()));
        break;
      case Kind::Unavailable:
      case Kind::BadTransfer:
        ctx.Status(502);
        break;
    }
    ctx.SendJSON(json{{"message", refused.what()}}.dump());
  }
}

// Fields absent from the body stay unset in "changes". Faults are gathered over all fields, so one
// answer can name several, and nothing is written if there is one.
void ReceivedUpdate(http::Context& ctx) {
  const auto id = pathId(ctx);
  if (!id) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  const json body = json::parse(ctx.Req().body, nullptr, false);
  if (!body.is_object()) {
    controllers::SendValidationReport(ctx, {ErrorResponse{"ReceivedInvoice", "json", ""}});
    return;
  }
  models::ReceivedChanges changes;
  std::vector<ErrorResponse> report;
  if (auto it = body.find("paid_amount"); it != body.end()) {
    // A JSON number is turned into text so that it meets the same pattern as a string.
    std::string text = it->is_string() ? it->get<std::string>() : it->is_number() ? it->dump() : "";
    // Allows 1 to 13 digits and up to two decimals after a dot or comma, without a sign: "12,5"
    // passes, "12.505" and "-3" do not. Being static, the pattern is compiled once.
    static const std::regex money("[0-9]{1,13}([.,][0-9]{1,2})?");
    if (it->is_null() || text.empty()) {
      changes.PaidAmount = money::Decimal::Zero();
    } else if (!std::regex_match(text, money)) {
      report.push_back({"ReceivedInvoice.PaidAmount", "numeric", ""});
    } else {
      // The comma becomes a dot before the amount is parsed, so "12,50" is read as "12.50".
      std::replace(text.begin(), text.end(), ',', '.');
      changes.PaidAmount = money::Decimal::FromString(text);
    }
  }
  if (auto it = body.find("paid_date"); it != body.end()) {
    // Null and "" both set a default CustomDate, which differs from leaving the key out.
    if (it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
      changes.PaidDate = models::CustomDate();
    } else {
      try {
        // Thrown inside the try so that a value of the wrong type ends in the same report as an
        // unreadable date.
        if (!it->is_string()) throw std::runtime_error("not a text");
        changes.PaidDate = models::CustomDate::Parse(it->get<std::string>());
      } catch (const std::exception&) {
        report.push_back({"ReceivedInvoice.PaidDate", "date", "YYYY-MM-DD"});
      }
    }
  }
  if (auto it = body.find("booked"); it != body.end()) {
    if (it->is_boolean()) {
      changes.Booked = it->get<bool>();
    } else {
      report.push_back({"ReceivedInvoice.Booked", "boolean", ""});
    }
  }
  if (auto it = body.find("note"); it != body.end()) {
    const auto characters = [](const std::string& text) {
      // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). The letter
      // "ż" is 0xC5 0xBC: the first byte counts, the second does not, so it is one character.
      return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    };
    if (!it->is_string() || characters(it->get<std::string>()) > 2000) {
      report.push_back({"ReceivedInvoice.Note", "max", "2000"});
    } else {
      changes.Note = it->get<std::string>();
    }
  }
  if (!report.empty()) {
    controllers::SendValidationReport(ctx, report);
    return;
  }
  // The id was only checked for its form so far; whether the record exists shows in this call.
  try {
    controllers::SendData(ctx,
                          models::ReceivedJson(models::ChangeReceived(initializers::DB(), *id, changes)));
  } catch (const storage::RecordNotFound&) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
  }
}

}  // namespace quorvex::program
