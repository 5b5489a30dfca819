#include "apps/quorvex/config.h"

#include <cstdlib>
#include <exception>

#include "utils/log.h"

namespace quorvex::app {

AppConfig MakeAppConfig() {
  return AppConfig{
      false,
      kProgramName,
      kVersion,
      {"Faktura nr", "Faktura VAT nr", "Tak", "Nie", "Pole", "niepoprawny email",
       "jest wymagane lub wybierz zapłacone", "jest wymagane", "Ten numer faktury już istnieje",
       "musi mieć przynajmniej znaków", "niepoprawny NIP", "niepoprawny numer rachunku", "niepoprawny wzór numeracji",
       "niepoprawna wartość"},
  };
}

void checkErr(const std::exception_ptr& error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    LogLine(e.what());
  } catch (...) {
    LogLine("unknown error");
  }
  std::exit(0);
}

}  // namespace quorvex::app
