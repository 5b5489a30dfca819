/*
 * Binds the customer paths to their handlers. "/by" has to stay ahead of "/:id?", which would
 * otherwise take the request with "by" as its id.
 */
#include "apps/quorvex/api_routes.h"
#include "apps/quorvex/controllers/CustomerBy.h"
#include "apps/quorvex/models/customer.h"
#include "controllers/generic.h"

namespace quorvex::program {

void CustomerRoutes(http::Group group) {
  using models::Customer;
  group.Get("/by", CustomerBy);
  group.Get("/:id?", controllers::GenericGet<Customer>);
  group.Post("/", controllers::GenericPost<Customer>);
  group.Post("/:id", controllers::GenericPost<Customer>);
  group.Delete("/:id", controllers::GenericDelete<Customer>);
}

}  // namespace quorvex::program
