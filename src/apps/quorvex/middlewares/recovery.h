#pragma once
// The start-up with a damaged or empty (0-byte) database file: instead of opening it as an empty
// database, every page shows what is wrong and offers to restore the newest good backup, and the API
// answers 503 {"message": ...} in the user's language. POST /restore moves the damaged file aside,
// copies the backup in, opens it and lets the program run as usual.

#include <functional>
#include <string>

#include "initializers/backup.h"
#include "platform/http/context.h"

namespace quorvex::program {

// The gate, in force from the start for a file in the given state (Damaged or Empty) until a restore
// succeeds. database is the full path of the database file, backups the folder of its backups.
http::Handler RecoveryGate(initializers::DatabaseFileState state, std::string database, std::string backups);

// The same gate, not in force until arm() is called: for a file found damaged while the program runs
// (by the start's backup in the background). Requests already past the gate finish as they are.
struct LaterRecoveryGate {
  http::Handler gate;
  std::function<void()> arm;
};
LaterRecoveryGate RecoveryGateForLater(std::string database, std::string backups);

}  // namespace quorvex::program
