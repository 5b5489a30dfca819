#pragma once
// The kind of an invoice-like record and its text form, the one place that spells it. The text is what
// the `kind` column holds, what the API answers under "kind" and what a KSeF document names as
// RodzajFaktury: "VAT" for an ordinary invoice, "KOR" for a correction (models/correction.h), "PRO" for a
// proforma (models/proforma.h), which is never a tax document and never reaches KSeF. Files of earlier
// versions hold no kind (empty or NULL): read as an ordinary invoice.
//
// A new kind: a value here, its text in invoice_kind.cpp, then "where a change goes" in
// docs/architecture.md.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace quorvex::models {

enum class InvoiceKind {
  Vat,         // "VAT": an ordinary invoice (or a plain one, without VAT)
  Correction,  // "KOR": a correction of an issued invoice
  Proforma,    // "PRO": an offer to pay, not an invoice for VAT: never issued, sent to KSeF or owed
};

// "VAT", "KOR", "PRO".
std::string_view KindText(InvoiceKind kind);
// The kind a text names; nothing for a text that names none (the empty text of earlier files included).
std::optional<InvoiceKind> ParseKind(std::string_view text);

// Storage (found by argument-dependent lookup): an ordinary invoice is the zero value, so a partial
// update never writes it over a stored correction; the column holds the text form.
inline bool IsZero(InvoiceKind kind) { return kind == InvoiceKind::Vat; }
void BindValue(SQLite::Statement& statement, int index, InvoiceKind kind);
// NULL, an empty text and a text naming no kind read as an ordinary invoice, as they always did.
void ReadValue(const SQLite::Column& column, InvoiceKind& kind);
void to_json(nlohmann::json& j, InvoiceKind kind);
// A string naming a kind; throws std::runtime_error for anything else.
void from_json(const nlohmann::json& j, InvoiceKind& kind);
inline std::string_view TextOf(InvoiceKind kind) { return KindText(kind); }

}  // namespace quorvex::models
