#include "apps/quorvex/models/invoice.h"

#include <map>
#include <unordered_map>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "apps/quorvex/models/issuing.h"
#include "apps/quorvex/models/product.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::models {

namespace {

using money::Decimal;

// The log lines of a line marked zw that still carries a rate; the totals count it at 0.
void noteExemptLinesWithRate(const std::vector<InvoiceItem>& items) {
  for (const InvoiceItem& item : items) {
    if (item.Zw && item.VatRate != 0) {
      Logf("DEV NOTE: Invoice item cannot have vat released and vat_rate !=0, float32:{}",
           Decimal::FromFloat(item.VatRate).String());
      LogLine("Modify vat_rate to 0.");
    }
  }
}

template <class R>
std::optional<R> firstOrNothing(storage::Connection& tx, storage::Query query) {
  try {
    return storage::First<R>(tx, std::move(query));
  } catch (const std::exception&) {
    return std::nullopt;  // a failed look-up counts as finding nothing
  }
}

}  // namespace

void Invoice::BeforeSave(storage::Connection& tx) {
  RefuseIfIssued(tx, ID);
  // The same computation as every other reader of the totals (the KSeF document's per-rate sums).
  noteExemptLinesWithRate(Items);
  InvoiceTotals totals = ComputeInvoiceTotals(*this);
  Subtotal = totals.Subtotal;
  VAT = totals.VAT;
  Total = totals.Total;

  auto buyer = CNip.empty() ? firstOrNothing<Customer>(tx, {"name = ?", {CName}})
                            : firstOrNothing<Customer>(tx, {"nip = ?", {CNip}});
  if (!buyer) {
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
    storage::Insert(tx, customer);
  }

  Logf("Invoice ID: {}", ID);

  for (const InvoiceItem& item : Items) {
    auto product = firstOrNothing<Product>(tx, {"name = ?", {item.ProductName}});
    if (!product) {
      Product added;
      added.Name = item.ProductName;
      added.Unit = item.Unit;
      added.Price = item.Price;
      added.Zw = item.Zw;
      added.VatRate = item.VatRate;
      storage::Insert(tx, added);
    } else if (product->Price.Cmp(item.Price) != 0) {
      try {
        storage::UpdateColumn<Product>(tx, {"ID = ?", {static_cast<int64_t>(product->ID)}}, "price",
                                       item.Price.String());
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
  storage::DeleteWhere<InvoiceItem>(tx, {"invoice_id = ? ", {static_cast<int64_t>(ID)}});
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
  storage::Scan<InvoiceItem>(
      connection,
      {"invoice_id IN (SELECT value FROM json_each(?))", {storage::IdList(ids)}, "`invoice_items`.`id`"},
      [&](InvoiceItem&& line) {
        if (auto it = byId.find(line.InvoiceID); it != byId.end()) it->second->Items.push_back(std::move(line));
      });
}

}  // namespace quorvex::models
