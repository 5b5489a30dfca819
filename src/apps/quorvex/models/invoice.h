#pragma once
// Invoice and InvoiceItem: an issued invoice with copies of the buyer's (C...) and the seller's (Me...)
// data, its lines and the totals that BeforeSave computes on every save.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/amount_rules.h"
#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/invoice_kind.h"
#include "apps/quorvex/models/ksef_state.h"
#include "platform/money/decimal.h"
#include "platform/storage/record.h"
#include "platform/validation/validator.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

struct InvoiceItem {
  uint64_t ID = 0;
  std::string ProductName;
  std::string Unit;
  double Quantity = 0;            // up to 4 decimal places, held as typed ("1234.5678")
  money::Decimal Price;           // net unit price
  bool Zw = false;                // VAT-exempt
  std::optional<double> VatRate;  // percent; absent when none was given (allowed on zw lines only)
  uint64_t InvoiceID = 0;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
  // On a correction (models/correction.h): the id of the line of the corrected invoice that this line
  // replaces; 0 for a line the correction adds (and on every line of an ordinary invoice).
  uint64_t CorrectedLine = 0;
};

struct Invoice {
  uint64_t ID = 0;
  std::optional<bool> InvoiceVat;  // VAT invoice (true) or plain invoice (false)
  CustomDate InvoiceDate;
  CustomDate SellDate;
  std::string InvoiceTown;
  std::string InvoiceNumber;
  bool CNaturalPerson = false;
  std::string CName;
  std::string CPostcode;
  std::string CTown;
  std::string CAddress1;
  std::string CAddress2;
  std::string CCountry;
  std::string CNip;
  std::string CPhone;
  std::string CEmail;
  std::string CBank;
  std::string CAccount;
  bool MeNaturalPerson = false;
  std::string MeName;
  std::string MePostcode;
  std::string MeTown;
  std::string MeAddress1;
  std::string MeAddress2;
  std::string MeCountry;
  std::string MeNip;
  std::string MePhone;
  std::string MeEmail;
  std::string MeBank;
  std::string MeAccount;
  money::Decimal Subtotal;  // net
  money::Decimal VAT;
  money::Decimal Total;  // gross
  std::vector<InvoiceItem> Items;
  int64_t PaymentType = 0;  // 1 cash, 2 bank transfer, 3 already paid
  std::optional<int64_t> DuePaymentDays;
  std::string Annotation;
  std::string SignatureIssuer;
  std::string SignatureRecipient;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
  // Never taken from a request body: set by recording a payment (models/payments.h) and by issuing.
  money::Decimal PaidAmount;                   // the sum of the payments recorded
  CustomDate PaidDate;                         // the date of the last payment recorded
  std::optional<storage::Timestamp> IssuedAt;  // absent for a draft
  // The legal basis of an exempt sale (a zw line, or every line of a plain invoice): a provision of the
  // VAT act ("A"), of the VAT directive ("B") or another basis ("C"), with its text; empty: the
  // seller's basis from the settings, as a provision of the act.
  std::string ExemptionKind;
  std::string ExemptionBasis;
  bool SplitPayment = false;  // "mechanizm podzielonej płatności" (split payment)
  // Never taken from a request body: set by the KSeF sending queue (models/ksef_submission.h).
  models::KsefState KsefState = models::KsefState::None;  // models/ksef_state.h
  std::string KsefNumber;
  std::optional<storage::Timestamp> KsefSentAt;
  std::string KsefError;  // KSeF's code and description of the last refusal or failure
  // What kind of trouble KsefError is, for the pages to say in the user's language (ksef/problem.h).
  std::string KsefProblem;
  // Not stored with the invoice: the verification address (KOD I) of the document sent, filled by
  // AfterFind for an invoice that has been queued.
  std::string KsefVerifyUrl;
  bool KsefHasUpo = false;  // not stored either: KSeF's receipt (UPO) of the document sent is kept
  // Not stored either: KOD II of an invoice issued offline, signed with the user's Offline certificate;
  // "" without one.
  std::string KsefVerifyUrlCert;
  // Never taken from a request body: the kind (models/invoice_kind.h; a correction: models/correction.h)
  // and what a correction corrects. A correction's Items are its lines after the correction; its
  // Subtotal, VAT and Total the differences.
  InvoiceKind Kind = InvoiceKind::Vat;
  uint64_t CorrectedID = 0;      // the invoice (or the correction) corrected
  std::string CorrectionReason;  // why, as the user wrote it
  int64_t CorrectionType = 0;    // when it takes effect: 1 the corrected invoice's date, 2 its own, 3 other
  std::string CorrectedNumber;   // the corrected invoice's number and issue date, as they were
  CustomDate CorrectedDate;
  // Not stored: the Total after the invoice's corrections, set by the reads (AfterFind and the list)
  // for an invoice that has any (models/correction.h).
  std::optional<money::Decimal> EffectiveTotal;
  std::string CNumber;  // the buyer's customer number (NrKlienta), from the customer catalogue or typed
  // The period of sale (OkresFa) of an invoice for a period, such as a month of services: both days or
  // neither; the sale is then dated by the period instead of the sale date.
  CustomDate PeriodFrom;
  CustomDate PeriodTo;
  // The currency of the prices and totals (ISO 4217; "PLN" when none is named) and, for another
  // currency, the exchange rate the VAT is converted at with the day and number of its NBP table
  // (empty for a rate typed by hand, which ExchangeRateManual marks); VatPln, the VAT in złoty, is
  // computed on every save (models/currency.h).
  std::string Currency;
  money::Decimal ExchangeRate;
  CustomDate ExchangeRateDate;
  std::string ExchangeTable;
  bool ExchangeRateManual = false;
  money::Decimal VatPln;
  // A proforma and the invoice made from it name each other (models/proforma.h): ProformaID on the
  // invoice, MadeInvoiceID on the proforma; 0 for none. Never taken from a request body.
  uint64_t ProformaID = 0;
  uint64_t MadeInvoiceID = 0;
  // Never taken from a request body: set when the invoice is issued offline (ksef/sending.h) and moved
  // by the sending queue while KSeF cannot be reached (models/offline_deadline.h).
  OfflineMode KsefOfflineMode = OfflineMode::None;
  CustomDate KsefDeadline;  // the day by which it must reach KSeF

  // Tidies what was typed before it is checked and stored: the number without surrounding blanks.
  void Normalize();
  // The checks that need the whole invoice: an invoice other than a correction has a line at least
  // ("Invoice.Items" min 1); on a VAT invoice each line not marked zw has a rate; a period of sale has
  // both its days, the first not after the last (rule "period" on "Invoice.PeriodFrom"/"PeriodTo"). (The
  // characters of every text are checked for every record alike: validation/texts.h.)
  std::vector<validation::FieldError> CheckLines() const;
  // The checks against the stored rows, made inside the write: every line that names an id names a
  // live line of this invoice (rule "own_line" on "Invoice.Items[i].ID"), so no save moves a line of
  // another invoice (an issued one included), nor brings back a removed line. A new invoice (ID 0)
  // has no lines yet: any line id it names is refused.
  std::vector<validation::FieldError> CheckStored(storage::Connection& tx) const;

  // Hooks run by the storage layer inside the write's transaction; an exception aborts the write and
  // rolls it back.
  // Refuses (validation::Refused) lines that CheckStored refuses, whatever way the write came; computes
  // Subtotal, VAT and Total from the lines, adds an unknown buyer to the customers, adds unknown
  // products and updates changed product prices.
  void BeforeSave(storage::Connection& tx);
  // The fields BeforeSave computes; an update writes them whatever the update carried.
  // The currency's fields are set by every save (models/currency.h: ApplyCurrency), so an update that
  // turns an invoice back to złoty clears its rate.
  // clang-format off
  static constexpr std::string_view kSavedByHooks[] = {
      "Subtotal", "VAT", "Total",
      "Currency", "ExchangeRate", "ExchangeRateDate", "ExchangeTable", "ExchangeRateManual", "VatPln"};
  // clang-format on
  void BeforeCreate(storage::Connection& tx);
  // Soft-deletes the invoice's live lines; refuses an invoice without an id, and an issued one
  // (InvoiceIssued, as BeforeSave does for a stored invoice that was issued).
  void BeforeDelete(storage::Connection& tx);
  // Replaces the Items of each loaded invoice with its live lines in ascending id order, loading the
  // lines of the whole list with one query, and sets the EffectiveTotal of those with corrections
  // (one more query).
  static void AfterFind(storage::Connection& connection, std::vector<Invoice>& invoices);
};

using storage::N;
using storage::S;

// clang-format off
inline constexpr auto kInvoiceItemRecord = storage::Describe<InvoiceItem>("InvoiceItem", "invoice_items",
    storage::ForeignKey{"fk_invoices_items", "invoice_id", "invoices", "id"},
    //         field          member                    JSON key        (S) rules               column          declaration default
    storage::F("ID",          &InvoiceItem::ID,          "ID",           N, "",                 "id",           "integer"),
    storage::F("ProductName", &InvoiceItem::ProductName, "product_name", N, "required",         "product_name", "text"),
    storage::F("Unit",        &InvoiceItem::Unit,        "unit",         N, "required",         "unit",         "text"),
    storage::F("Quantity",    &InvoiceItem::Quantity,    "quantity",     S, kQuantityRules,     "quantity",     "real"),
    storage::F("Price",       &InvoiceItem::Price,       "price",        N, kPriceRules,        "price",        "numeric"),
    storage::F("Zw",          &InvoiceItem::Zw,          "zw",           N, "",                 "zw",           "numeric", "false"),
    storage::F("VatRate",     &InvoiceItem::VatRate,     "vat_rate",     S, kLineVatRateRules,  "vat_rate",     "real", "0.000000"),
    storage::F("InvoiceID",   &InvoiceItem::InvoiceID,   "",             N, "",                 "invoice_id",   "integer"),
    storage::F("CreatedAt",   &InvoiceItem::CreatedAt,   "",             N, "",                 "created_at",   "datetime"),
    storage::F("UpdatedAt",   &InvoiceItem::UpdatedAt,   "",             N, "",                 "updated_at",   "datetime"),
    storage::F("DeletedAt",   &InvoiceItem::DeletedAt,   "",             N, "",                 "deleted_at",   "datetime"),
    storage::F("CorrectedLine", &InvoiceItem::CorrectedLine, "corrected_line", N, "",           "corrected_line", "integer"));
// clang-format on

constexpr const auto& RecordOf(const InvoiceItem*) { return kInvoiceItemRecord; }

// clang-format off
inline constexpr auto kInvoiceRecord = storage::Describe<Invoice>("Invoice", "invoices", {},
    //         field                 member                          JSON key               (S) rules                                      column                 declaration default
    storage::F("ID",                 &Invoice::ID,                 "ID",                  N, "",                                        "id",                  "integer"),
    storage::F("InvoiceVat",         &Invoice::InvoiceVat,         "invoice_vat",         S, "required",                                "invoice_vat",         "numeric", "false"),
    storage::F("InvoiceDate",        &Invoice::InvoiceDate,        "invoice_date",        N, "required",                                "invoice_date",        "DATE"),
    storage::F("SellDate",           &Invoice::SellDate,           "sell_date",           N, "",                                        "sell_date",           "DATE"),
    storage::F("InvoiceTown",        &Invoice::InvoiceTown,        "invoice_town",        N, "required",                                "invoice_town",        "text"),
    storage::F("InvoiceNumber",      &Invoice::InvoiceNumber,      "invoice_number",      N, "required,unique_invoice_number_by_year",  "invoice_number",      "text"),
    storage::F("CNaturalPerson",     &Invoice::CNaturalPerson,     "c_natural_person",    N, "",                                        "c_natural_person",    "numeric"),
    storage::F("CName",              &Invoice::CName,              "c_name",              N, "required",                                "c_name",              "text"),
    storage::F("CPostcode",          &Invoice::CPostcode,          "c_postcode",          N, "required",                                "c_postcode",          "text"),
    storage::F("CTown",              &Invoice::CTown,              "c_town",              N, "required",                                "c_town",              "text"),
    storage::F("CAddress1",          &Invoice::CAddress1,          "c_address_1",         N, "required,max=512",                        "c_address1",          "text"),
    storage::F("CAddress2",          &Invoice::CAddress2,          "c_address_2",         N, "max=512",                                 "c_address2",          "text"),
    storage::F("CCountry",           &Invoice::CCountry,           "c_country",           N, "",                                        "c_country",           "text"),
    storage::F("CNip",               &Invoice::CNip,               "c_nip",               N, "buyer_nip",                               "c_nip",               "text"),
    storage::F("CPhone",             &Invoice::CPhone,             "c_phone",             N, "",                                        "c_phone",             "text"),
    storage::F("CEmail",             &Invoice::CEmail,             "c_email",             N, "omitempty,email",                         "c_email",             "text"),
    storage::F("CBank",              &Invoice::CBank,              "c_bank",              N, "",                                        "c_bank",              "text"),
    storage::F("CAccount",           &Invoice::CAccount,           "c_account",           N, "",                                        "c_account",           "text"),
    storage::F("MeNaturalPerson",    &Invoice::MeNaturalPerson,    "me_natural_person",   N, "",                                        "me_natural_person",   "numeric"),
    storage::F("MeName",             &Invoice::MeName,             "me_name",             N, "required",                                "me_name",             "text"),
    storage::F("MePostcode",         &Invoice::MePostcode,         "me_postcode",         N, "required",                                "me_postcode",         "text"),
    storage::F("MeTown",             &Invoice::MeTown,             "me_town",             N, "required",                                "me_town",             "text"),
    storage::F("MeAddress1",         &Invoice::MeAddress1,         "me_address_1",        N, "required,max=512",                        "me_address1",         "text"),
    storage::F("MeAddress2",         &Invoice::MeAddress2,         "me_address_2",        N, "max=512",                                 "me_address2",         "text"),
    storage::F("MeCountry",          &Invoice::MeCountry,          "me_country",          N, "",                                        "me_country",          "text"),
    storage::F("MeNip",              &Invoice::MeNip,              "me_nip",              N, "required_if=InvoiceVat true,nip",         "me_nip",              "text"),
    storage::F("MePhone",            &Invoice::MePhone,            "me_phone",            N, "",                                        "me_phone",            "text"),
    storage::F("MeEmail",            &Invoice::MeEmail,            "me_email",            N, "omitempty,email",                         "me_email",            "text"),
    storage::F("MeBank",             &Invoice::MeBank,             "me_bank",             N, "",                                        "me_bank",             "text"),
    storage::F("MeAccount",          &Invoice::MeAccount,          "me_account",          N, "",                                        "me_account",          "text"),
    storage::F("Subtotal",           &Invoice::Subtotal,           "subtotal",            N, "",                                        "subtotal",            "numeric"),
    storage::F("VAT",                &Invoice::VAT,                "vat",                 N, "",                                        "vat",                 "numeric"),
    storage::F("Total",              &Invoice::Total,              "total",               N, "",                                        "total",               "numeric"),
    storage::F("Items",              &Invoice::Items,              "items",               N, "dive",                                    "",                    ""),
    storage::F("PaymentType",        &Invoice::PaymentType,        "payment_type",        S, "required,payment_type",                   "payment_type",        "integer NOT NULL"),
    storage::F("DuePaymentDays",     &Invoice::DuePaymentDays,     "due_payment_days",    S, "omitempty,payment_days",                  "due_payment_days",    "integer"),
    storage::F("Annotation",         &Invoice::Annotation,         "annotation",          N, "multiline,max=3500",                      "annotation",          "text"),
    storage::F("SignatureIssuer",    &Invoice::SignatureIssuer,    "signature_issuer",    N, "",                                        "signature_issuer",    "text"),
    storage::F("SignatureRecipient", &Invoice::SignatureRecipient, "signature_recipient", N, "",                                        "signature_recipient", "text"),
    storage::F("CreatedAt",          &Invoice::CreatedAt,          "",                    N, "",                                        "created_at",          "datetime"),
    storage::F("UpdatedAt",          &Invoice::UpdatedAt,          "",                    N, "",                                        "updated_at",          "datetime"),
    storage::F("DeletedAt",          &Invoice::DeletedAt,          "",                    N, "",                                        "deleted_at",          "datetime"),
    storage::F("PaidAmount",         &Invoice::PaidAmount,         "",                    N, "",                                        "paid_amount",         "numeric"),
    storage::F("PaidDate",           &Invoice::PaidDate,           "",                    N, "",                                        "paid_date",           "DATE"),
    storage::F("IssuedAt",           &Invoice::IssuedAt,           "",                    N, "",                                        "issued_at",           "datetime"),
    storage::F("ExemptionKind",      &Invoice::ExemptionKind,      "exemption_kind",      N, "omitempty,exemption_kind",                "exemption_kind",      "text"),
    storage::F("ExemptionBasis",     &Invoice::ExemptionBasis,     "exemption_basis",     N, "max=3500",                                "exemption_basis",     "text"),
    storage::F("SplitPayment",       &Invoice::SplitPayment,       "split_payment",       N, "",                                        "split_payment",       "numeric", "false"),
    storage::F("KsefState",          &Invoice::KsefState,          "",                    N, "",                                        "ksef_state",          "text"),
    storage::F("KsefNumber",         &Invoice::KsefNumber,         "",                    N, "",                                        "ksef_number",         "text"),
    storage::F("KsefSentAt",         &Invoice::KsefSentAt,         "",                    N, "",                                        "ksef_sent_at",        "datetime"),
    storage::F("KsefError",          &Invoice::KsefError,          "",                    N, "",                                        "ksef_error",          "text"),
    storage::F("Kind",               &Invoice::Kind,               "",                    N, "",                                        "kind",                "text", "\"VAT\""),
    storage::F("CorrectedID",        &Invoice::CorrectedID,        "",                    N, "",                                        "corrected_id",        "integer"),
    storage::F("CorrectionReason",   &Invoice::CorrectionReason,   "",                    N, "",                                        "correction_reason",   "text"),
    storage::F("CorrectionType",     &Invoice::CorrectionType,     "",                    N, "",                                        "correction_type",     "integer"),
    storage::F("CorrectedNumber",    &Invoice::CorrectedNumber,    "",                    N, "",                                        "corrected_number",    "text"),
    storage::F("CorrectedDate",      &Invoice::CorrectedDate,      "",                    N, "",                                        "corrected_date",      "DATE"),
    storage::F("KsefProblem",        &Invoice::KsefProblem,        "",                    N, "",                                        "ksef_problem",        "text"),
    storage::F("CNumber",            &Invoice::CNumber,            "c_customer_number",   N, "max=256",                                 "c_customer_number",   "text"),
    storage::F("PeriodFrom",         &Invoice::PeriodFrom,         "period_from",         N, "",                                        "period_from",         "DATE"),
    storage::F("PeriodTo",           &Invoice::PeriodTo,           "period_to",           N, "",                                        "period_to",           "DATE"),
    storage::F("Currency",           &Invoice::Currency,           "currency",            N, "",                                        "currency",            "text", "\"PLN\""),
    storage::F("ExchangeRate",       &Invoice::ExchangeRate,       "exchange_rate",       N, "",                                        "exchange_rate",       "numeric"),
    storage::F("ExchangeRateDate",   &Invoice::ExchangeRateDate,   "exchange_rate_date",  N, "",                                        "exchange_rate_date",  "DATE"),
    storage::F("ExchangeTable",      &Invoice::ExchangeTable,      "exchange_table",      N, "max=32",                                  "exchange_table",      "text"),
    storage::F("ExchangeRateManual", &Invoice::ExchangeRateManual, "exchange_rate_manual", N, "",                                       "exchange_rate_manual", "numeric", "false"),
    storage::F("VatPln",             &Invoice::VatPln,             "",                    N, "",                                        "vat_pln",             "numeric"),
    storage::F("ProformaID",         &Invoice::ProformaID,         "",                    N, "",                                        "proforma_id",         "integer"),
    storage::F("MadeInvoiceID",      &Invoice::MadeInvoiceID,      "",                    N, "",                                        "made_invoice_id",     "integer"),
    storage::F("KsefOfflineMode",    &Invoice::KsefOfflineMode,    "",                    N, "",                                        "ksef_offline_mode",   "text"),
    storage::F("KsefDeadline",       &Invoice::KsefDeadline,       "",                    N, "",                                        "ksef_deadline",       "DATE"));
// clang-format on

constexpr const auto& RecordOf(const Invoice*) { return kInvoiceRecord; }

void to_json(nlohmann::json& j, const InvoiceItem& record);
void from_json(const nlohmann::json& j, InvoiceItem& record);
void to_json(nlohmann::json& j, const Invoice& record);
// Appends the invoice's JSON text (the same as to_json's, payment state as of today) to out; for
// long lists. With keys, only those keys (a list that shows a few columns).
void AppendJson(std::string& out, const Invoice& record, const CustomDate& today,
                std::span<const std::string> keys = {});
// Whether an invoice's JSON can have the key (a field of its table or of its state).
bool IsInvoiceJsonKey(std::string_view key);
void from_json(const nlohmann::json& j, Invoice& record);

}  // namespace quorvex::models
