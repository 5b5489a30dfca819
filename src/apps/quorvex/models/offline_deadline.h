#pragma once
// The day by which an invoice issued offline must reach KSeF, by its mode (models/ksef_state.h):
//   offline24            the next business day after its issue date;
//   offline (KSeF down)  the next business day after the unavailability ends;
//   emergency            the seventh business day after the emergency ends.
// Business days skip weekends and Polish public holidays (platform/clock/business_days.h). Until KSeF
// answers again the unavailability has not ended: the sending queue moves the deadline of such invoices
// on each day it still cannot reach KSeF.

#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/ksef_state.h"

namespace quorvex::models {

// The deadline counted from `from` (the issue date for offline24, the last day of the unavailability
// or the emergency for the others); absent for an invoice not issued offline or without a date.
CustomDate OfflineDeadline(OfflineMode mode, const CustomDate& from);

// The deadline of an invoice issued offline today: offline24 counts from the issue date; offline and
// emergency from today, when the unavailability still lasts (or from a later issue date).
CustomDate DeadlineAtIssue(OfflineMode mode, const CustomDate& issueDate, const CustomDate& today);

// The deadline once KSeF could not be reached on `today`: moved on for offline and emergency, whose
// unavailability lasts at least until today; never brought earlier; the same for offline24.
CustomDate DeadlineWhileUnreachable(OfflineMode mode, const CustomDate& deadline, const CustomDate& today);

// Whether an invoice on its way as an offline invoice must be sent today or is late.
bool DeadlineIsDue(const CustomDate& deadline, const CustomDate& today);

}  // namespace quorvex::models
