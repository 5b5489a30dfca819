/*
 * Chooses the subject and text of an invoice mail or a payment reminder and fills in their fields.
 * The built-in template of a language is the base, and withOwn() replaces its subject or text with
 * the user's setting when that is not empty. TemplateFields() and ReminderFields() turn an invoice
 * into a map from field name to printed value, and FillTemplate() puts those values in place of
 * the names in braces. The field names in the templates and the keys of the maps must therefore
 * match exactly.
 */
#include "apps/quorvex/mail/templates.h"

#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/printing/invoice_print.h"
#include "initializers/settings.h"

namespace quorvex::mail {

namespace {

// Missing settings, a missing field and a value that is not a string all give an empty text, which
// withOwn() takes as "not set".
std::string setting(std::string_view field) {
  const auto settings = initializers::CurrentSettings();
  if (!settings) return "";
  const auto it = settings->find(std::string(field));
  return it != settings->end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

MailTemplate BuiltInTemplate(std::string_view language) {
  if (language == "en") {
    return {
        "Invoice {number} from {seller}",
        "Hello,\n\nplease find attached invoice {number} for {total}.\nDue date: {due_date}\n"
        "KSeF number: {ksef_number}\nVerify the invoice in KSeF: {verify_url}\n\nKind regards,\n{seller}\n"};
  }
  if (language == "ua") {
    return {
        "Рахунок-фактура {number} від {seller}",
        "Добрий день,\n\nу вкладенні надсилаємо рахунок-фактуру {number} на суму {total}.\n"
        "Термін оплати: {due_date}\nНомер KSeF: {ksef_number}\nПеревірити рахунок у KSeF: {verify_url}\n\n"
        "З повагою,\n{seller}\n"};
  }
  // Reached for "pl" and for every language not matched above; withOwn() falls back to the suffix
  // "Pl" in the same way, so text and settings stay in step.
  return {
      "Faktura {number} od {seller}",
      "Dzień dobry,\n\nw załączniku przesyłamy fakturę {number} na kwotę {total}.\nTermin zapłaty: "
      "{due_date}\n"
      "Numer KSeF: {ksef_number}\nFakturę można sprawdzić w KSeF: {verify_url}\n\nZ poważaniem\n{seller}\n"};
}

namespace {

// The template in force: `chosen` (the built-in one) with the settings' own subject and text of the
// language where they are set; prefix "Mail" or "Reminder".
MailTemplate withOwn(MailTemplate chosen, std::string_view prefix, std::string_view language) {
  // The setting's name is prefix, part and suffix joined: the Ukrainian reminder text is read from
  // "ReminderTextUa".
  const std::string suffix = language == "en" ? "En" : language == "ua" ? "Ua" : "Pl";
  // Subject and text are replaced independently, so a user may set one and keep the built-in
  // other.
  if (std::string subject = setting(std::string(prefix) + "Subject" + suffix); !subject.empty())
    chosen.subject = std::move(subject);
  if (std::string text = setting(std::string(prefix) + "Text" + suffix); !text.empty())
    chosen.text = std::move(text);
  return chosen;
}

}  // namespace

MailTemplate CurrentTemplate(std::string_view language) {
  return withOwn(BuiltInTemplate(language), "Mail", language);
}

MailTemplate BuiltInReminder(std::string_view language) {
  if (language == "en") {
    return {"Payment reminder: invoice {number} from {seller}",
            "Hello,\n\nour records show that invoice {number} of {issue_date} for {total} was due on "
            "{due_date} and is now {days_overdue} days overdue.\nAmount still owed: {owed}\n"
            "Bank account: {bank_account}\nKSeF number: {ksef_number}\n\nPlease pay the amount owed. If you "
            "have already paid, please ignore this message.\nThe invoice is attached.\n\nKind regards,\n"
            "{seller}\n"};
  }
  if (language == "ua") {
    return {"Нагадування про оплату: рахунок-фактура {number} від {seller}",
            "Добрий день,\n\nнагадуємо, що термін оплати рахунку-фактури {number} від {issue_date} на суму "
            "{total} минув {due_date} (прострочено днів: {days_overdue}).\nЗалишок до сплати: {owed}\n"
            "Банківський рахунок: {bank_account}\nНомер KSeF: {ksef_number}\n\nПросимо сплатити "
            "заборгованість. Якщо оплату вже здійснено, просимо не зважати на цей лист.\nРахунок-фактура "
            "у вкладенні.\n\nЗ повагою,\n{seller}\n"};
  }
  return {"Przypomnienie o płatności: faktura {number} od {seller}",
          "Dzień dobry,\n\nuprzejmie przypominamy, że termin zapłaty faktury {number} z dnia {issue_date} na "
          "kwotę {total} minął {due_date} (dni po terminie: {days_overdue}).\nPozostało do zapłaty: {owed}\n"
          "Numer rachunku: {bank_account}\nNumer KSeF: {ksef_number}\n\nProsimy o uregulowanie należności. "
          "Jeśli zapłata została już wysłana, prosimy uznać tę wiadomość za nieaktualną.\nFaktura w "
          "załączniku.\n\nZ poważaniem\n{seller}\n"};
}

MailTemplate CurrentReminder(std::string_view language) {
  return withOwn(BuiltInReminder(language), "Reminder", language);
}

// The total comes from DueTotal() and the amount owed from StillOwed(), whereas TemplateFields()
// prints invoice.Total. There is no verify_url here, so a reminder text that uses {verify_url}
// keeps it as written.
std::map<std::string, std::string, std::less<>> ReminderFields(const models::Invoice& invoice,
                                                               const models::CustomDate& today) {
  return {
      {"number", invoice.InvoiceNumber},
      {"issue_date", program::PrintedDate(invoice.InvoiceDate)},
      {"total",
       program::PrintedMoney(models::DueTotal(invoice), models::NormalizedCurrency(invoice.Currency))},
      {"owed",
       program::PrintedMoney(models::StillOwed(invoice), models::NormalizedCurrency(invoice.Currency))},
      {"due_date", program::PrintedDate(models::DueDate(invoice))},
      {"days_overdue", std::to_string(models::DaysOverdue(invoice, today))},
      {"seller", invoice.MeName},
      {"buyer", invoice.CName},
      {"bank_account", program::PrintedAccount(invoice.MeAccount)},
      {"ksef_number", invoice.KsefNumber},
  };
}

std::map<std::string, std::string, std::less<>> TemplateFields(const models::Invoice& invoice) {
  // Payment type 3 leaves due_date empty, and FillTemplate() can then drop the whole line that
  // holds the due date.
  const bool toPay = invoice.PaymentType != 3;
  return {
      {"number", invoice.InvoiceNumber},
      {"total", program::PrintedMoney(invoice.Total, models::NormalizedCurrency(invoice.Currency))},
      {"due_date", toPay ? program::PrintedDate(models::DueDate(invoice)) : std::string()},
      {"seller", invoice.MeName},
      {"buyer", invoice.CName},
      {"ksef_number", invoice.KsefNumber},
      {"verify_url", invoice.KsefVerifyUrl},
  };
}

// Works line by line, because one empty field decides over its whole line. With an empty
// ksef_number, "KSeF number: {ksef_number}" disappears together with its line break when
// dropLinesWithEmptyFields is set; without it the line stays as "KSeF number: ".
std::string FillTemplate(std::string_view text, const std::map<std::string, std::string, std::less<>>& fields,
                         bool dropLinesWithEmptyFields) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // On the last line `end` is npos, and substr() then takes all that remains.
    const std::string_view line = text.substr(0, end);
    std::string filled;
    bool anyEmpty = false;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '{') {
        const auto close = line.find('}', i);
        if (close != std::string_view::npos) {
          // The maps use std::less<>, so the name is looked up as a string_view without building a
          // string.
          if (const auto it = fields.find(line.substr(i + 1, close - i - 1)); it != fields.end()) {
            anyEmpty = anyEmpty || it->second.empty();
            filled += it->second;
            // Goes on after the closing brace, and the inserted value is not scanned again: braces
            // inside an invoice's own data stay plain text.
            i = close + 1;
            continue;
          }
        }
      }
      // Also reached for a brace that is unclosed or names no known field. Only that one character
      // is copied and the scan resumes right after it, so "{{number}" still gets its number
      // filled, behind a literal "{".
      filled += line[i++];
    }
    if (!anyEmpty || !dropLinesWithEmptyFields) {
      out += filled;
      // A line break is added only where the text had one, so a subject of a single line gains
      // none.
      if (end != std::string_view::npos) out += '\n';
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace quorvex::mail
