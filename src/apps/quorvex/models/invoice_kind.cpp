/*
 * Converts invoice kinds to and from their text for the database column and for JSON. Parsing
 * compares against KindText, so the spellings live in one switch. Unknown text is treated
 * differently by source: the column reads it as Vat, while JSON throws and leaves the target
 * unchanged.
 */
#include "apps/quorvex/models/invoice_kind.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quorvex::models {

std::string_view KindText(InvoiceKind kind) {
  switch (kind) {
    case InvoiceKind::Correction:
      return "KOR";
    case InvoiceKind::Proforma:
      return "PRO";
    case InvoiceKind::Vat:
      break;
  }
  return "VAT";
}

std::optional<InvoiceKind> ParseKind(std::string_view text) {
  // A kind missing from this list would still be written, but would read back from the column as
  // Vat.
  for (InvoiceKind kind : {InvoiceKind::Vat, InvoiceKind::Correction, InvoiceKind::Proforma}) {
    if (text == KindText(kind)) return kind;
  }
  return std::nullopt;
}

void BindValue(SQLite::Statement& statement, int index, InvoiceKind kind) {
  statement.bind(index, std::string(KindText(kind)));
}

void ReadValue(const SQLite::Column& column, InvoiceKind& kind) {
  kind = column.isNull() ? InvoiceKind::Vat : ParseKind(column.getString()).value_or(InvoiceKind::Vat);
}

void to_json(nlohmann::json& j, InvoiceKind kind) { j = std::string(KindText(kind)); }

void from_json(const nlohmann::json& j, InvoiceKind& kind) {
  const std::optional<InvoiceKind> read = j.is_string() ? ParseKind(j.get<std::string>()) : std::nullopt;
  if (!read) throw std::runtime_error("not an invoice kind");
  kind = *read;
}

}  // namespace quorvex::models
