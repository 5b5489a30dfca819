/*
 * Builds the print values of a correction on top of those of an ordinary invoice. It takes the
 * full set from InvoicePrintValues, then replaces the lines, rates and totals with before/after
 * rows and differences computed against the corrected invoice, and adds a "Correction" entry.
 * Amounts keep their sign in the totals, while the amount to settle is shown without it and a
 * direction says who pays.
 */
#include "apps/quorvex/printing/correction_print.h"

#include "apps/quorvex/models/correction.h"
#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/printing/amount_words.h"
#include "apps/quorvex/printing/invoice_print.h"

namespace quorvex::program {

using nlohmann::json;

nlohmann::json CorrectionPrintValues(const models::Invoice& correction, const models::Invoice& corrected) {
  // Must come first: the assignments further down overwrite its keys, and those left alone, such
  // as the parties and dates, are printed as on any invoice.
  json values = InvoicePrintValues(correction);
  const bool vat = correction.InvoiceVat.value_or(false);
  const models::CorrectionFigures figures = models::CorrectionFiguresOf(corrected, correction);
  const std::string currency = models::NormalizedCurrency(correction.Currency);
  // Hides the function of the same name so that each amount below carries the correction's
  // currency; the qualified call inside reaches the real one.
  auto PrintedMoney = [&](const money::Decimal& amount) { return program::PrintedMoney(amount, currency); };

  json lines = json::array();
  for (const models::CorrectionRow& row : figures.Rows) {
    std::string quantity = models::QuantityOf(row.Line).String();
    if (auto point = quantity.find('.'); point != std::string::npos) quantity[point] = ',';
    // Without VAT the rate is 0, so gross equals net, and the row prints "zw" instead of a
    // percentage.
    const double rate = vat ? models::EffectiveRate(row.Line) : 0;
    lines.push_back({{"State", row.Before ? "before" : "after"},
                     {"Name", row.Line.ProductName},
                     {"Unit", row.Line.Unit},
                     {"Quantity", quantity},
                     {"Price", PrintedMoney(row.Line.Price)},
                     {"Rate", PrintedRate(rate, !vat || row.Line.Zw)},
                     {"Net", PrintedMoney(row.Net)},
                     {"Gross", PrintedMoney(row.Net + models::VatOf(row.Net, rate))}});
  }
  json rates = json::array();
  for (const models::RateGroup& group : figures.Differences) {
    rates.push_back({{"Rate", PrintedRate(group.Rate, group.Exempt)},
                     {"Net", PrintedMoney(group.Net)},
                     {"Vat", group.Exempt ? std::string("-") : PrintedMoney(group.Vat)},
                     {"Gross", PrintedMoney(group.Net + group.Vat)}});
  }
  // The stored differences: what was computed when the correction was issued.
  const money::Decimal total = correction.Total.IsSet() ? correction.Total : figures.Total;
  // Each of the three totals falls back to the computed figure on its own when its stored value is
  // not set.
  values["Lines"] = lines;
  values["Rates"] = rates;
  values["Net"] = PrintedMoney(correction.Subtotal.IsSet() ? correction.Subtotal : figures.Subtotal);
  values["VatTotal"] = PrintedMoney(correction.VAT.IsSet() ? correction.VAT : figures.VAT);
  values["Gross"] = PrintedMoney(total);
  // A total of -12.30 gives the words for 12.30, Direction "return" and Amount "12,30 zł", while
  // "Gross" stays "-12,30 zł".
  values["InWords"] = AmountInWords(total.Sign() < 0 ? -total : total, currency);
  values["ExemptSale"] = false;
  values["ToPay"] = nullptr;  // a correction says what to pay or return below
  values["Paid"] = "";
  // The number, date and reason are those recorded on the correction; the KSeF number and the
  // earlier buyer are read from the corrected invoice. "BuyerBefore" is filled even when the buyer
  // did not change, so "BuyerChanged" tells whether it matters.
  values["Correction"] = {
      {"Number", correction.CorrectedNumber},
      {"Date", PrintedDate(correction.CorrectedDate)},
      {"KsefNumber", corrected.KsefNumber},
      {"Reason", correction.CorrectionReason},
      {"Type", correction.CorrectionType},
      {"Direction", total.Sign() > 0   ? "pay"
                    : total.Sign() < 0 ? "return"
                                       : "none"},
      {"Amount", PrintedMoney(total.Sign() < 0 ? -total : total)},
      {"BuyerChanged", figures.BuyerChanged},
      {"BuyerBefore",
       {{"Name", corrected.CName},
        {"Address1", corrected.CAddress1},
        {"Address2", corrected.CAddress2},
        {"Postcode", corrected.CPostcode},
        {"Town", corrected.CTown},
        {"Nip", corrected.CNip}}},
  };
  return values;
}

}  // namespace quorvex::program
