#include "apps/quorvex/models/invoice.h"

#include <map>
#include <unordered_map>

#include "apps/quorvex/models/catalogue_queries.h"
#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/ksef_submission.h"
#include "apps/quorvex/models/product.h"
#include "platform/storage/query.h"
#include "platform/validation/report.h"
#include "utils/log.h"

namespace quorvex::models {

namespace {

using money::Decimal;

// The log lines of a line marked zw that still carries a rate; the totals count it at 0.
void noteExemptLinesWithRate(const std::vector<InvoiceItem>& items) {
  for (const InvoiceItem& item : items) {
    if (item.Zw && item.VatRate.value_or(0) != 0) {
      Logf("DEV NOTE: Invoice item cannot have vat released and vat_rate !=0, float32:{}",
           Decimal::FromDouble(*item.VatRate).String());
      LogLine("Modify vat_rate to 0.");
    }
  }
}

const char* const kBlanks = " \t\n\v\f\r";

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A value written by an earlier version as a 32-bit float (0.333 stored as 0.33300000429...) read
// back as the short decimal that was typed; values with up to `places` decimals stay as they are.
double asTyped(double value, int places) {
  const auto decimals = [](const Decimal& d) { return d.exponent() < 0 ? -d.exponent() : 0; };
  try {
    if (decimals(Decimal::FromDouble(value)) <= places) return value;
    const Decimal typed = Decimal::FromFloat(static_cast<float>(value));
    if (decimals(typed) <= places) return std::stod(typed.String());
  } catch (const std::exception&) {
    // not a finite number: left as it is
  }
  return value;
}

}  // namespace

void Invoice::Normalize() {
  InvoiceNumber = trimmed(InvoiceNumber);
  Currency = NormalizedCurrency(Currency);
  // Only a correction says which lines it replaces (models/correction.h makes those).
  for (InvoiceItem& item : Items) item.CorrectedLine = 0;
}

std::vector<validation::FieldError> Invoice::CheckLines() const {
  std::vector<validation::FieldError> failures;
  // A correction may take every line away (a correction to zero); any other invoice sells something.
  if (Items.empty() && Kind != InvoiceKind::Correction)
    failures.push_back({"Invoice.Items", "Items", "min", "1"});
  if (PeriodFrom.IsSet() != PeriodTo.IsSet()) {
    failures.push_back(PeriodFrom.IsSet()
                           ? validation::FieldError{"Invoice.PeriodTo", "PeriodTo", "period", ""}
                           : validation::FieldError{"Invoice.PeriodFrom", "PeriodFrom", "period", ""});
  } else if (PeriodFrom.IsSet() && PeriodTo.Text() < PeriodFrom.Text()) {
    failures.push_back({"Invoice.PeriodTo", "PeriodTo", "period", ""});
  }
  for (auto& failure : CheckCurrency(*this)) failures.push_back(std::move(failure));
  if (!InvoiceVat.value_or(false)) return failures;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i].Zw && !Items[i].VatRate.has_value()) {
      failures.push_back({"Invoice.Items[" + std::to_string(i) + "].VatRate", "VatRate", "required", ""});
    }
  }
  return failures;
}

std::vector<validation::FieldError> Invoice::CheckStored(storage::Connection& tx) const {
  std::vector<validation::FieldError> failures;
  for (size_t position : ForeignLinePositions(tx, ID, Items)) {
    failures.push_back({"Invoice.Items[" + std::to_string(position) + "].ID", "ID", "own_line", ""});
  }
  return failures;
}

void Invoice::BeforeSave(storage::Connection& tx) {
  // The rules saw this already on the program's own paths; here no other path can move a line.
  if (const auto failures = CheckStored(tx); !failures.empty()) {
    std::vector<validation::ErrorResponse> report;
    for (const auto& failure : failures) report.push_back({failure.path, failure.rule, failure.param});
    throw validation::Refused(std::move(report));
  }
  // A line without a rate is exempt or on a plain invoice (CheckLines refused the others): rate 0.
  for (InvoiceItem& item : Items) {
    if (!item.VatRate) item.VatRate = 0.0;
  }
  RefuseIfIssued(tx, ID);
  // A correction's totals are its differences, set by the one who makes it (models/correction.h); it
  // names no new buyer or product and changes no catalogue price.
  if (Kind == InvoiceKind::Correction) return;
  // The same computation as every other reader of the totals (the KSeF document's per-rate sums).
  noteExemptLinesWithRate(Items);
  InvoiceTotals totals = ComputeInvoiceTotals(*this);
  Subtotal = totals.Subtotal;
  VAT = totals.VAT;
  Total = totals.Total;
  // Every path that saves an invoice (the generic record endpoints too) stores its VAT in złoty.
  VatPln = VatPlnOf(totals.Groups, *this);

  if (!FindBuyer(tx, CNip, CName)) {
    Customer customer;
    customer.NaturalPerson = CNaturalPerson;
    customer.Name = CName;
    customer.Postcode = CPostcode;
    customer.Town = CTown;
    customer.Address1 = CAddress1;
    customer.Address2 = CAddress2;
    customer.Nip = CNip;
    customer.Phone = CPhone;
    customer.Email = CEmail;
    customer.Bank = CBank;
    customer.Account = CAccount;
    customer.Number = CNumber;
    storage::Insert(tx, customer);
  }

  Logf("Invoice ID: {}", ID);

  for (const InvoiceItem& item : Items) {
    auto product = FindProductNamed(tx, item.ProductName);
    if (!product) {
      Product added;
      added.Name = item.ProductName;
      added.Unit = item.Unit;
      added.Price = item.Price;
      added.Zw = item.Zw;
      added.VatRate = item.VatRate.value_or(0.0);
      storage::Insert(tx, added);
    } else if (product->Price.Cmp(item.Price) != 0) {
      try {
        SetProductPrice(tx, product->ID, item.Price);
      } catch (const std::exception&) {
        // A catalogue price that cannot be updated does not stop the invoice.
      }
    }
  }
}

void Invoice::BeforeCreate(storage::Connection&) {}

void Invoice::BeforeDelete(storage::Connection& tx) {
  if (ID == 0) {
    throw storage::Error(
        "hook 'BeforeDelete' failed for Invoice as Invoice ID is 0. Try to specify eg Invoice{ID:<your id>}");
  }
  RefuseIfIssued(tx, ID);
  RemoveLinesOf(tx, ID);
}

void Invoice::AfterFind(storage::Connection& connection, std::vector<Invoice>& invoices) {
  std::vector<uint64_t> ids;
  ids.reserve(invoices.size());
  for (const Invoice& invoice : invoices) ids.push_back(invoice.ID);
  std::unordered_map<uint64_t, Invoice*> byId;
  byId.reserve(invoices.size());
  for (Invoice& invoice : invoices) {
    invoice.Items.clear();
    byId.emplace(invoice.ID, &invoice);
  }
  // One query for the whole list rather than one per invoice.
  ScanLinesOf(connection, ids, [&](InvoiceItem&& line) {
    line.Quantity = asTyped(line.Quantity, 4);
    if (line.VatRate) line.VatRate = asTyped(*line.VatRate, 2);
    if (auto it = byId.find(line.InvoiceID); it != byId.end()) it->second->Items.push_back(std::move(line));
  });
  std::vector<uint64_t> queued;
  for (const Invoice& invoice : invoices) {
    if (invoice.KsefState != KsefState::None) queued.push_back(invoice.ID);
  }
  for (SubmissionLinks& links : VerifyUrls(connection, queued)) {
    Invoice& invoice = *byId.at(links.InvoiceID);
    invoice.KsefVerifyUrl = std::move(links.VerifyUrl);
    invoice.KsefHasUpo = links.HasUpo;
    invoice.KsefVerifyUrlCert = std::move(links.VerifyUrlCert);
  }
  NoteEffectiveTotals(connection, invoices);
}

}  // namespace quorvex::models
