/*
 * Holds a process-wide pointer to the validation engine in use, swapped atomically and never owned
 * here.
 */
#include "controllers/record_validation.h"

#include <atomic>

namespace quorvex::controllers {

namespace {
std::atomic<const validation::Validator*> handedOver{nullptr};
}  // namespace

void UseValidator(const validation::Validator& engine) { handedOver.store(&engine); }

const validation::Validator& RecordValidator() {
  if (const validation::Validator* engine = handedOver.load()) return *engine;
  // Built on the first call that finds no engine handed over.
  static const validation::Validator builtIn;
  return builtIn;
}

}  // namespace quorvex::controllers
