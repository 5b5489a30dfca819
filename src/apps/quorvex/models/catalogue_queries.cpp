#include "apps/quorvex/models/catalogue_queries.h"

#include "platform/storage/query.h"

namespace quorvex::models {

namespace {
std::string containsPattern(const std::string& text) { return "%" + text + "%"; }
}  // namespace

std::vector<Customer> FindCustomers(storage::Database& db, const std::string& nip, const std::string& name,
                                    int64_t limit) {
  storage::Query query;
  if (!nip.empty()) {
    query.where = "`customers`.`nip` LIKE ?";
    query.args.emplace_back(containsPattern(nip));
  }
  if (!name.empty()) {
    query.where += query.where.empty() ? "" : " AND ";
    query.where += "`customers`.`name` LIKE ?";
    query.args.emplace_back(containsPattern(name));
  }
  query.limit = limit;
  storage::SkipUnreadableRows skipped;
  return storage::Find<Customer>(db, query);
}

std::vector<Product> FindProducts(storage::Database& db, const std::string& name, int64_t limit) {
  storage::SkipUnreadableRows skipped;
  return storage::Find<Product>(
      db, storage::Query("`products`.`name` LIKE ?", {containsPattern(name)}, "", limit));
}

}  // namespace quorvex::models
