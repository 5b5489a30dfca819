/*
 * Binds the product paths to their handlers. "/by" and "/unique" must stay ahead of "/:id?", since
 * either word would also fit as an id and reach GenericGet instead.
 */
#include "apps/quorvex/api_routes.h"
#include "apps/quorvex/controllers/ProductBy.h"
#include "apps/quorvex/controllers/ProductUnique.h"
#include "apps/quorvex/models/product.h"
#include "controllers/generic.h"

namespace quorvex::program {

void ProductRoutes(http::Group group) {
  using models::Product;
  group.Get("/by", ProductBy);
  group.Get("/unique", ProductDistinctRoute);
  group.Get("/:id?", controllers::GenericGet<Product>);
  group.Post("/", controllers::GenericPost<Product>);
  group.Post("/:id", controllers::GenericPost<Product>);
  group.Delete("/:id", controllers::GenericDelete<Product>);
}

}  // namespace quorvex::program
