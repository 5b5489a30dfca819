/*
 * Looks up customers and products for suggestions and for matching the names on an invoice. The
 * Find functions search for a part of a text and return a list, while FindBuyer() and
 * FindProductNamed() compare whole values and give one row or nothing through firstOrNothing().
 */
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
    // Joins the conditions only when the NIP has already added one. Each condition adds its
    // argument together with its placeholder, so their order matches. With both texts empty there
    // is no condition and only the limit applies.
    query.where += query.where.empty() ? "" : " AND ";
    query.where += "`customers`.`name` LIKE ?";
    query.args.emplace_back(containsPattern(name));
  }
  query.limit = limit;
  // Must be declared before Find() so that it is in place while the rows are read.
  storage::SkipUnreadableRows skipped;
  return storage::Find<Customer>(db, query);
}

std::vector<Product> FindProducts(storage::Database& db, const std::string& name, int64_t limit) {
  storage::SkipUnreadableRows skipped;
  return storage::Find<Product>(
      db, storage::Query("`products`.`name` LIKE ?", {containsPattern(name)}, "", limit));
}

namespace {

template <class R>
std::optional<R> firstOrNothing(storage::Connection& connection, storage::Query query) {
  try {
    return storage::First<R>(connection, std::move(query));
  } catch (const std::exception&) {
    return std::nullopt;  // a failed look-up counts as finding nothing
  }
}

}  // namespace

std::optional<Customer> FindBuyer(storage::Connection& connection, const std::string& nip,
                                  const std::string& name) {
  // The name counts only when the NIP is empty; a NIP that matches nobody does not fall back to
  // it.
  return nip.empty() ? firstOrNothing<Customer>(connection, {"name = ?", {name}})
                     : firstOrNothing<Customer>(connection, {"nip = ?", {nip}});
}

std::optional<Product> FindProductNamed(storage::Connection& connection, const std::string& name) {
  return firstOrNothing<Product>(connection, {"name = ?", {name}});
}

void SetProductPrice(storage::Connection& tx, uint64_t id, const money::Decimal& price) {
  // The price is written as the decimal's text, with no detour through floating point here.
  storage::UpdateColumn<Product>(tx, {"ID = ?", {static_cast<int64_t>(id)}}, "price", price.String());
}

}  // namespace quorvex::models
