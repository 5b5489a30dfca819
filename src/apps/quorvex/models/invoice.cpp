#include "apps/quorvex/models/invoice.h"

namespace quorvex::models {

void Invoice::BeforeSave(storage::Connection&) {}
void Invoice::BeforeCreate(storage::Connection&) {}
void Invoice::BeforeDelete(storage::Connection&) {}
void Invoice::AfterFind(storage::Connection&, std::vector<Invoice>&) {}

}  // namespace quorvex::models
