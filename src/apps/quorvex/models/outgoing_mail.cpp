/*
 * Puts a message into the queue: whatever state it came with becomes "queued", an empty kind
 * becomes "invoice", and the row is inserted.
 */
#include "apps/quorvex/models/outgoing_mail.h"

#include <nlohmann/json.hpp>

#include "platform/storage/query.h"

namespace quorvex::models {

void QueueMail(storage::Connection& tx, OutgoingMail& mail) {
  mail.State = "queued";
  if (mail.Kind.empty()) mail.Kind = "invoice";
  storage::Insert(tx, mail);
}

}  // namespace quorvex::models
