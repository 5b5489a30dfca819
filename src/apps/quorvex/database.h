#pragma once
// Start-up steps 3 and 4: the program's database and its settings cache.

#include <string>

namespace quorvex::program {

// Opens the database file as the program-wide handle with the records of models/ (creating the schema and
// the seed settings row, name "Test", when the file is new) and loads the settings cache. Ends the
// process with exit status 2 and "failed to connect database" when the file cannot be opened.
void ConnectDatabase(const std::string& path);

}  // namespace quorvex::program
