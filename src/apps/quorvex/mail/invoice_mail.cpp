/*
 * Turns an invoice into a finished e-mail stored in the database queue. DraftFor or
 * ReminderDraftFor makes the starting message, ReadMailRequest lays the user's changes over it and
 * checks them, and QueueInvoiceMail composes the MIME text, stores it and wakes the queue.
 * QueueSelected takes the same path for many invoices and turns the expected failures into a
 * refusal for the invoice concerned. QueueInvoiceMail repeats the account, KSeF and overdue checks
 * itself, so a caller that did not ask CheckCanSend is still held to them. SendTestMessage
 * bypasses the queue and sends at once.
 */
#include "apps/quorvex/mail/invoice_mail.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "apps/quorvex/config.h"
#include "apps/quorvex/ksef/buyer.h"
#include "apps/quorvex/ksef/export.h"
#include "apps/quorvex/ksef/file_name.h"
#include "apps/quorvex/ksef/sending.h"
#include "apps/quorvex/mail/mail_queue.h"
#include "apps/quorvex/mail/templates.h"
#include "apps/quorvex/models/mail_queries.h"
#include "apps/quorvex/models/mail_rules.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/printing/invoice_pdf.h"
#include "i18n/i18n.h"
#include "initializers/settings.h"
#include "platform/storage/database.h"
#include "platform/storage/query.h"
#include "platform/validation/rules.h"

namespace quorvex::mail {

namespace {

constexpr std::size_t kMostRecipients = 20;

// The fallback covers missing settings, a missing field, a value that is not text and an empty
// text alike.
std::string settingText(const char* field, const char* fallback) {
  const auto settings = initializers::CurrentSettings();
  if (!settings) return fallback;
  const auto it = settings->find(field);
  return it != settings->end() && it->is_string() && !it->get<std::string>().empty() ? it->get<std::string>()
                                                                                     : std::string(fallback);
}

ksef::KsefOptions documentOptions() { return ksef::CurrentDocumentOptions(); }

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::vector<Address> addresses(const std::vector<std::string>& list) {
  std::vector<Address> out;
  for (const std::string& a : list) out.push_back({"", a});
  return out;
}

// Reads a text field of the body into `value` when it is there; a value that is not text is refused.
bool readText(const nlohmann::json& body, const char* key, std::string& value) {
  const auto it = body.find(key);
  // An absent or null field counts as success and leaves value alone, which is how the draft's
  // text survives a partial request.
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  value = it->get<std::string>();
  return true;
}

}  // namespace

// This word is stored as the Kind of a queued message. ParseMailKind reads the same words, so the
// two must change together.
std::string_view MailKindName(MailKind kind) { return kind == MailKind::Reminder ? "reminder" : "invoice"; }

std::optional<MailKind> ParseMailKind(std::string_view text) {
  if (text == "invoice") return MailKind::Invoice;
  if (text == "reminder") return MailKind::Reminder;
  return std::nullopt;
}

std::string_view MailRefusalCode(MailRefusal refusal) {
  // There is no default case, so a compiler can warn when a new refusal has no code; the return
  // after the switch only serves values outside the enum.
  switch (refusal) {
    case MailRefusal::NotFound:
      return "not_found";
    case MailRefusal::NoAccount:
      return "no_account";
    case MailRefusal::KsefFirst:
      return "ksef_first";
    case MailRefusal::NotOverdue:
      return "not_overdue";
    case MailRefusal::NoAddress:
      return "no_address";
    case MailRefusal::BadAddress:
      return "bad_address";
    case MailRefusal::NoPdf:
      return "no_pdf";
    case MailRefusal::NoDocument:
      return "no_document";
  }
  return "";
}

const char* MailRefusalMessage(MailRefusal refusal) {
  switch (refusal) {
    case MailRefusal::NotFound:
      return "Nie ma takiej faktury";
    case MailRefusal::NoAccount:
      return "Najpierw ustaw konto poczty w ustawieniach";
    case MailRefusal::KsefFirst:
      return "Faktura musi najpierw otrzymać numer KSeF: wyślij ją do KSeF albo wystaw offline";
    case MailRefusal::NotOverdue:
      return "Faktura nie jest po terminie zapłaty: przypomnienie wysyła się dla faktury nieopłaconej po "
             "terminie";
    case MailRefusal::NoAddress:
      return "Nabywca nie ma adresu e-mail";
    case MailRefusal::BadAddress:
      return "Adres e-mail nabywcy jest niepoprawny";
    case MailRefusal::NoPdf:
      return "Nie można teraz utworzyć PDF faktury";
    case MailRefusal::NoDocument:
      return "Nie można utworzyć dokumentu KSeF faktury";
  }
  return "";
}

std::optional<MailRefusal> CheckCanSend(const models::Invoice& invoice, MailKind kind,
                                        const models::CustomDate& today) {
  // Only the first failing check is answered: without an account, an invoice that also waits for
  // its KSeF number gives NoAccount.
  if (!CurrentAccount()) return MailRefusal::NoAccount;
  if (MustHaveKsefNumberFirst(invoice)) return MailRefusal::KsefFirst;
  if (kind == MailKind::Reminder && models::PaymentStateOf(invoice, today) != models::PaymentState::Overdue) {
    return MailRefusal::NotOverdue;
  }
  return std::nullopt;
}

bool MustHaveKsefNumberFirst(const models::Invoice& invoice) {
  if (invoice.KsefState == models::KsefState::Offline) return false;
  // Both conditions are needed: an invoice marked as sent but still without a number has to wait.
  if (invoice.KsefState == models::KsefState::Sent && !invoice.KsefNumber.empty()) return false;
  const auto buyer = ksef::IdentifyBuyer(invoice.CNip, invoice.CCountry);
  // When IdentifyBuyer gives no answer the buyer is treated like one with a tax number, so in
  // doubt the invoice waits.
  return !buyer || buyer->Kind != ksef::BuyerKind::None;
}

std::vector<std::string> AddressList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find_first_of(",;");
    std::string_view item = text.substr(0, end);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string> AvailableAttachments(storage::Database& db, const models::Invoice& invoice) {
  std::vector<std::string> out = {"pdf"};
  try {
    // The document is made only to learn whether it can be, and the result is dropped. "xml" is
    // added after the call, so a KsefRefused skips it; other exceptions reach the caller.
    ksef::ExportDocument(db, invoice.ID, documentOptions());
    out.emplace_back("xml");
  } catch (const ksef::KsefRefused&) {
    // No document to attach: the invoice lacks what KSeF asks for.
  }
  if (!ksef::UpoOf(db, invoice.ID).empty()) out.emplace_back("upo");
  return out;
}

InvoiceMail DraftFor(storage::Database& db, const models::Invoice& invoice) {
  const std::string language = settingText("InvoiceLanguage", "pl");
  const MailTemplate chosen = CurrentTemplate(language);
  const auto fields = TemplateFields(invoice);
  InvoiceMail draft;
  draft.to = invoice.CEmail;
  draft.subject = FillTemplate(chosen.subject, fields, false);
  draft.text = FillTemplate(chosen.text, fields, true);
  // This list also serves QueueSelected as the set of available attachments, so it must name only
  // files that can be made for the invoice.
  draft.attach = AvailableAttachments(db, invoice);
  return draft;
}

InvoiceMail ReminderDraftFor(storage::Database& db, const models::Invoice& invoice,
                             const models::CustomDate& today) {
  const std::string language = settingText("InvoiceLanguage", "pl");
  const MailTemplate chosen = CurrentReminder(language);
  const auto fields = ReminderFields(invoice, today);
  InvoiceMail draft;
  {
    // The connection lives only in this block, so it is not held while the templates are filled.
    storage::Connection connection = db.Acquire();
    draft.to = models::LastInvoiceAddress(connection, invoice.ID);
  }
  if (draft.to.empty()) draft.to = invoice.CEmail;
  draft.subject = FillTemplate(chosen.subject, fields, false);
  draft.text = FillTemplate(chosen.text, fields, true);
  draft.attach = {"pdf"};
  draft.kind = MailKind::Reminder;
  return draft;
}

// The fields are written straight into mail, even when errors are returned, so the caller must not
// queue mail unless the answer is empty. Checking goes on after a failure so that the form can
// show all faulty fields together; only a body that is not an object ends it at once, with mail
// untouched.
std::vector<validation::ErrorResponse> ReadMailRequest(const nlohmann::json& body, InvoiceMail& mail,
                                                       const std::vector<std::string>& available) {
  std::vector<validation::ErrorResponse> errors;
  if (!body.is_object()) return {{"Email", "json", ""}};
  const struct {
    const char* key;
    const char* field;
    std::string* value;
  } texts[] = {{"to", "Email.To", &mail.to},
               {"cc", "Email.Cc", &mail.cc},
               {"subject", "Email.Subject", &mail.subject},
               {"text", "Email.Text", &mail.text}};
  for (const auto& t : texts) {
    // After a type error the draft's value stays in place, and the checks below run on that value.
    if (!readText(body, t.key, *t.value)) errors.push_back({t.field, "type", ""});
  }
  std::size_t recipients = 0;
  for (const auto& [list, field] : {std::pair{&mail.to, "Email.To"}, std::pair{&mail.cc, "Email.Cc"}}) {
    const std::vector<std::string> found = AddressList(*list);
    recipients += found.size();
    // Comparing pointers tells the two lists apart: an empty "cc" is fine, an empty "to" is not.
    if (list == &mail.to && found.empty()) {
      errors.push_back({field, "required", ""});
      continue;
    }
    // Angle brackets and line breaks are refused on top of the address check because they have a
    // meaning of their own in mail headers: a line break would end the header line.
    if (std::any_of(found.begin(), found.end(), [](const std::string& a) {
          return !validation::IsEmailAddress(a) || a.find_first_of("<>\r\n") != std::string::npos;
        })) {
      errors.push_back({field, "email", ""});
    }
  }
  // The limit is on both lists together: 15 addresses in "to" and 6 in "cc" make 21 and fail,
  // reported under "Email.To".
  if (recipients > kMostRecipients) errors.push_back({"Email.To", "max", std::to_string(kMostRecipients)});
  // A subject of blanks alone counts as missing, and only a subject with visible text goes on to
  // the length and line check.
  if (mail.subject.find_first_not_of(" \t") == std::string::npos) {
    errors.push_back({"Email.Subject", "required", ""});
  } else if (!models::IsMailLine(mail.subject, 250)) {
    errors.push_back({"Email.Subject", "mail_text", "250"});
  }
  if (!models::IsMailBody(mail.text)) {
    errors.push_back({"Email.Text", "mail_body", std::to_string(models::kMailBodyLimit)});
  }
  // Absent or null keeps the draft's attachments, while an empty array removes them all.
  if (const auto it = body.find("attach"); it != body.end() && !it->is_null()) {
    std::vector<std::string> attach;
    bool ok = it->is_array();
    // A value that is not an array is walked as an empty one, so the loop does nothing and the
    // type error is reported below.
    for (const auto& item : ok ? *it : nlohmann::json::array()) {
      if (!item.is_string()) {
        ok = false;
        break;
      }
      const std::string name = item.get<std::string>();
      // Repeats are dropped and the first position is kept: pdf, xml, pdf becomes pdf, xml.
      // Otherwise one file would be attached twice.
      if (std::find(attach.begin(), attach.end(), name) == attach.end()) attach.push_back(name);
    }
    if (!ok) {
      errors.push_back({"Email.Attach", "type", ""});
    } else {
      for (const std::string& name : attach) {
        if (name != "pdf" && name != "xml" && name != "upo") {
          errors.push_back({"Email.Attach", "oneof", "pdf xml upo"});
          break;
        }
        // A known kind the invoice lacks is reported with its own name as the failed rule, for
        // example "upo". The loop stops at the first bad name, so attachments give at most one
        // error.
        if (std::find(available.begin(), available.end(), name) == available.end()) {
          // The invoice has no such file (yet): no UPO before KSeF gave one, no XML KSeF would refuse.
          errors.push_back({"Email.Attach", name, ""});
          break;
        }
      }
      mail.attach = std::move(attach);
    }
  }
  return errors;
}

models::OutgoingMail QueueInvoiceMail(storage::Database& db, const models::Invoice& invoice,
                                      const InvoiceMail& mail, const std::function<std::string()>& makePdf) {
  const std::optional<SenderAccount> account = CurrentAccount();
  if (!account) throw NoMailAccount();
  if (MustHaveKsefNumberFirst(invoice)) throw KsefNumberFirst();
  // The overdue state is judged on the day of queueing, not on the day the draft was made.
  if (mail.kind == MailKind::Reminder &&
      models::PaymentStateOf(invoice, models::Today()) != models::PaymentState::Overdue) {
    throw NotOverdue();
  }
  Message message;
  message.from = account->from;
  message.replyTo = account->replyTo;
  const std::vector<std::string> to = AddressList(mail.to);
  const std::vector<std::string> cc = AddressList(mail.cc);
  message.to = addresses(to);
  message.cc = addresses(cc);
  message.subject = mail.subject;
  message.text = mail.text;
  // Attachments follow the order of the list, and makePdf is called only when "pdf" is in it, so a
  // message without the PDF does not depend on printing.
  for (const std::string& name : mail.attach) {
    if (name == "pdf") {
      message.attachments.push_back({program::InvoicePdfFileName(invoice), "application/pdf", makePdf()});
    } else if (name == "xml") {
      message.attachments.push_back({ksef::InvoiceFileName(invoice.InvoiceNumber, invoice.CName, ".xml"),
                                     "application/xml",
                                     ksef::ExportDocument(db, invoice.ID, documentOptions()).Xml});
    } else if (name == "upo") {
      message.attachments.push_back({ksef::InvoiceFileName(invoice.InvoiceNumber, invoice.CName, "-UPO.xml"),
                                     "application/xml", ksef::UpoOf(db, invoice.ID)});
    }
  }
  const storage::Timestamp now = storage::Now();
  // The instant is kept in UTC and the local offset goes in a field of its own. The cast only
  // adapts the time point to the clock's own resolution.
  message.date = std::chrono::time_point_cast<std::chrono::system_clock::duration>(now.utc);
  message.dateOffsetSeconds = now.offsetSeconds;
  // The identifier is made before the MIME text and copied into the queued record, so the stored
  // row and the message itself carry the same one.
  message.messageId = NewMessageId(account->from.address);

  models::OutgoingMail queued;
  queued.InvoiceID = invoice.ID;
  // Recipients holds "to" followed by "cc" in one list, while To and Cc are also kept apart below.
  std::vector<std::string> recipients = to;
  recipients.insert(recipients.end(), cc.begin(), cc.end());
  queued.Recipients = joined(recipients);
  queued.To = joined(to);
  queued.Cc = joined(cc);
  queued.Subject = mail.subject;
  queued.Sender = account->from.address;
  queued.MessageId = message.messageId;
  queued.Mime = ComposeMime(message);
  queued.Kind = std::string(MailKindName(mail.kind));
  // Everything that can refuse the message, including the PDF and the KSeF document, has run by
  // now, so a failure there never reaches the database.
  db.Write([&](storage::Connection& tx) { models::QueueMail(tx, queued); });
  // Woken only after the write has returned; a queue woken earlier could look before the message
  // is there.
  WakeMailQueue();
  return queued;
}

std::vector<SelectedOutcome> QueueSelected(
    storage::Database& db, const std::vector<uint64_t>& ids, MailKind kind,
    const std::function<std::string(const models::Invoice&)>& makePdf) {
  std::vector<SelectedOutcome> out;
  // Taken once, so the early check and the reminder texts of the whole selection use the same day,
  // even when the work runs past midnight.
  const models::CustomDate today = models::Today();
  for (const uint64_t id : ids) {
    // Earlier outcomes are searched, refused ones included, so ids 7, 3, 7 give two outcomes, for
    // 7 and then 3.
    if (std::any_of(out.begin(), out.end(), [&](const SelectedOutcome& o) { return o.id == id; })) continue;
    // The reference stays valid for the whole pass because nothing else is added to out before the
    // next id.
    SelectedOutcome& outcome = out.emplace_back();
    outcome.id = id;
    std::optional<models::Invoice> invoice;
    try {
      invoice = storage::FindByID<models::Invoice>(db, id);
    } catch (const storage::RecordNotFound&) {
      outcome.refusal = MailRefusal::NotFound;
      continue;
    }
    outcome.number = invoice->InvoiceNumber;
    outcome.refusal = CheckCanSend(*invoice, kind, today);
    if (outcome.refusal) continue;
    InvoiceMail mail =
        kind == MailKind::Reminder ? ReminderDraftFor(db, *invoice, today) : DraftFor(db, *invoice);
    outcome.to = mail.to;
    const std::vector<std::string> available = mail.attach;
    // An empty body overrides nothing, so this runs the form's checks on the draft as it stands.
    const auto errors = ReadMailRequest(nlohmann::json::object(), mail, available);
    if (!errors.empty()) {
      // "to" is the first list checked, so a missing address is at the front of the errors
      // whatever else failed.
      outcome.refusal = errors.front().Field == "Email.To" && errors.front().Validation == "required"
                            ? MailRefusal::NoAddress
                            : MailRefusal::BadAddress;
      continue;
    }
    // Each exception caught here becomes this invoice's refusal and the loop goes on. Any other
    // leaves the function, and messages queued before it stay queued.
    try {
      outcome.mailId = QueueInvoiceMail(db, *invoice, mail, [&] { return makePdf(*invoice); }).ID;
    } catch (const program::PdfUnavailable& e) {
      outcome.refusal = MailRefusal::NoPdf;
      outcome.detail = e.what();
    } catch (const ksef::KsefRefused& e) {
      outcome.refusal = MailRefusal::NoDocument;
      outcome.detail = e.what();
    } catch (const NoMailAccount&) {
      outcome.refusal = MailRefusal::NoAccount;
    } catch (const KsefNumberFirst&) {
      outcome.refusal = MailRefusal::KsefFirst;
    } catch (const NotOverdue&) {
      outcome.refusal = MailRefusal::NotOverdue;
    }
  }
  return out;
}

void SendTestMessage(const std::string& to, const std::string& language) {
  const std::optional<SenderAccount> account = CurrentAccount();
  if (!account) throw NoMailAccount();
  Message message;
  message.from = account->from;
  message.replyTo = account->replyTo;
  message.to = {{"", to.empty() ? account->from.address : to}};
  message.subject = i18n::Translate(language, "Wiadomość testowa programu Quorvex");
  message.text =
      i18n::Translate(language, "Konto poczty działa: ta wiadomość została wysłana z programu Quorvex.");
  const storage::Timestamp now = storage::Now();
  message.date = std::chrono::time_point_cast<std::chrono::system_clock::duration>(now.utc);
  message.dateOffsetSeconds = now.offsetSeconds;
  message.messageId = NewMessageId(account->from.address);
  // The timeout is set on a copy of the account's server data and limits this direct send to 20
  // seconds, as the caller waits for the result.
  SmtpAccount smtp = account->smtp;
  smtp.timeout = std::chrono::milliseconds(20000);
  // The recipient is taken from the composed message, so the address given to the server and the
  // one in the header are the same, also when the sender's own address was filled in.
  SendMail(smtp, account->from.address, {message.to.front().address}, ComposeMime(message));
}

}  // namespace quorvex::mail
