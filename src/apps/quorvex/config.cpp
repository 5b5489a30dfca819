/*
 * Builds the program's configuration in one expression from the constants of the header and the
 * Polish texts listed here.
 */
#include "apps/quorvex/config.h"

namespace quorvex::program {

app::AppConfig MakeAppConfig() {
  // The values are matched by position, and a text carries no key of its own, so its place in the
  // list is all that identifies it. Inserting one after "Nie", the fourth, would push "Pole" from
  // fifth to sixth and shift all later ones with it. Change the order only together with the code
  // that reads the texts.
  return app::AppConfig{
      false,
      kProgramName,
      kVersion,
      {"Faktura nr",
       "Faktura VAT nr",
       "Tak",
       "Nie",
       "Pole",
       "niepoprawny email",
       "jest wymagane lub wybierz zapłacone",
       "jest wymagane",
       "Ten numer faktury już istnieje",
       "musi mieć przynajmniej znaków",
       "musi być liczbą",
       "musi być większe niż",
       "nie może być mniejsze niż",
       "musi być mniejsze niż",
       "nie może być większe niż",
       "Najwyżej cyfr po przecinku:",
       "Wpisz liczbę, np. 12,50",
       "Ilość musi być większa od zera",
       "Za duża liczba",
       "Podaj stawkę VAT",
       "Stawka VAT najwyżej 100 %",
       "Odrzucić wprowadzone zmiany?",
       "Faktura ma niezapisane zmiany. Zapisać je przed wydrukiem lub eksportem?",
       "niepoprawny NIP",
       "niepoprawny numer rachunku",
       "niepoprawny wzór numeracji",
       "niepoprawna wartość",
       "musi być liczbą mniejszą niż 10^15",
       "musi być datą od 1900-01-01 do 2099-12-31",
       "zawiera znaki, których nie można odczytać",
       "ma wartość, której nie można odczytać",
       "nie może przekroczyć kwoty do zapłaty",
       "może mieć najwyżej znaków:",
       "Korekta niczego nie zmienia",
       "Faktura nie została wystawiona",
       "Wpłaty zapisuje się na fakturze korygowanej",
       "Wpisz datę jako dd.mm.rrrr",
       "Wpisz datę jako rrrr-mm-dd",
       "Nie ma takiego dnia",
       "Usunięto pozycję",
       "Nie można odczytać zapisów"},
  };
}

}  // namespace quorvex::program
