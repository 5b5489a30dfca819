// The KSeF document builder on any invoice the JSON binding accepts, with the totals a save computes:
// an invoice that passes its own line checks and the KSeF pre-check becomes a document the schema
// accepts. A refusal by the schema itself would mean the pre-check let a wrong invoice through, and the
// user would learn it only when sending.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "apps/quorvex/ksef/document.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/invoice_totals.h"
#include "platform/storage/record_json.h"
#include "platform/storage/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvex;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const nlohmann::json document = nlohmann::json::parse(input, nullptr, false);
  if (document.is_discarded()) return 0;
  models::Invoice invoice;
  try {
    document.get_to(invoice);
  } catch (const storage::JsonError&) {
    return 0;
  }
  if (!invoice.CheckLines().empty()) return 0;
  // What a save adds: an id, the moment of the change, a rate of 0 on lines without one, the totals.
  invoice.ID = 7;
  invoice.UpdatedAt = storage::ParseTimestamp("2026-01-14 10:00:00+01:00");
  for (auto& item : invoice.Items) {
    if (!item.VatRate) item.VatRate = 0.0;
  }
  try {
    const models::InvoiceTotals totals = models::ComputeInvoiceTotals(invoice);
    invoice.Subtotal = totals.Subtotal;
    invoice.VAT = totals.VAT;
    invoice.Total = totals.Total;
  } catch (const std::exception&) {
    return 0;  // amounts beyond what a save accepts; the record rules refuse them first
  }
  if (!ksef::CheckKsef(invoice).empty()) return 0;
  try {
    (void)ksef::BuildKsefDocument(invoice, ksef::KsefOptions{"Quorvex", "1.0", {}});
  } catch (const ksef::KsefRefused& refused) {
    for (const auto& problem : refused.Problems()) {
      if (problem.Validation == "ksef_schema") __builtin_trap();
    }
  }
  return 0;
}
