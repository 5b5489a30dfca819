#pragma once
// What the e-mail of invoices asks of the database beyond one record: the address an invoice was last
// sent to, and the states of given messages (for a page following what it queued).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

// The "To" of the invoice's latest message of the kind "invoice" that was sent, else of the latest
// one queued or sent; "" when it has none.
std::string LastInvoiceAddress(storage::Connection& connection, uint64_t invoiceId);

// The messages of the given ids, in that order, as {"id", "invoice_id", "kind", "to", "state",
// "error"} ("sending" shown as "queued"); an id of no message is left out.
nlohmann::json MailStates(storage::Connection& connection, const std::vector<uint64_t>& ids);

}  // namespace quorvex::models
