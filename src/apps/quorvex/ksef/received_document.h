#pragma once
// What the program reads from an invoice it received: a structured document of the FA(2) or FA(3)
// schema as KSeF hands it out. Only the fields a buyer keeps (the seller, the number and dates, the
// amounts per rate and in total, the payment, the kind and the corrected invoice) are read; the bytes
// themselves are kept by the caller as they came.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/customDate.h"
#include "platform/money/decimal.h"

namespace quorvex::ksef {

// A document the reader cannot take: not XML, not an FA(2)/FA(3) invoice, or a field it needs is
// missing or malformed. The message says what, in Polish, for the user.
class UnreadableDocument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The net and VAT of one rate as the document states them (P_13_x and P_14_x).
struct RateAmounts {
  std::string Rate;  // "23", "8", "5", "4", "oss", "0 KR", "0 WDT", "0 EX", "zw", "np I", "np II", "oo",
                     // "marża"
  money::Decimal Net;
  money::Decimal Vat;  // in the invoice's currency; zero for rates without VAT
  bool operator==(const RateAmounts&) const = default;
};

struct ReceivedDocument {
  std::string Schema;  // "FA (2)" or "FA (3)"
  std::string Kind;    // RodzajFaktury as written: VAT, KOR, ZAL, ROZ, UPR, KOR_ZAL, KOR_ROZ
  std::string SellerNip;
  std::string SellerName;
  std::string SellerAddress;  // AdresL1 and AdresL2 on one line, the country code first when not PL
  std::string BuyerNip;       // Podmiot2's NIP, empty when the buyer has none
  std::string Number;         // P_2
  models::CustomDate IssueDate;
  models::CustomDate SaleDate;  // P_6, else the end of OkresFa; absent when neither is given
  std::string Currency;
  std::vector<RateAmounts> Rates;   // in the order of the schema, only the rates the document names
  money::Decimal Net;               // the sum of the rates' nets
  money::Decimal Vat;               // the sum of the rates' VAT
  money::Decimal Gross;             // P_15
  models::CustomDate DueDate;       // the earliest Termin of the payment, absent when none
  std::string PaymentForm;          // "przelew", "gotówka", ... or the text of another form
  std::string BankAccount;          // the first NrRB
  std::string CorrectedNumber;      // of a correction: NrFaKorygowanej (the first one)
  std::string CorrectedKsefNumber;  // and its KSeF number, when it had one
};

// Reads the document. Element names are matched without their prefix, in either schema's namespace.
// Throws UnreadableDocument naming what failed.
ReceivedDocument ReadReceivedDocument(std::string_view xml);

}  // namespace quorvex::ksef
