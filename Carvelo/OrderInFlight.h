// The record of an order on its way to the supplier. It is written before the
// order message is queued and removed by the end of the exchange, so a record
// found at start-up is an order the supplier may have without the program
// knowing its outcome.
#pragma once

#include "DatabaseCtrl.h"

#include <time.h>

// In the program's folder: the order's lines as the history keeps them, "Not Confirmed".
#define ORDER_IN_FLIGHT_FILE "InFlight.dat"

// Records the order's lines, atomically; false when the record could not be written.
bool WriteOrderInFlight(const CDatabaseCtrl& order);
void RemoveOrderInFlight();
// A record left behind, and when it was written (the order's send time).
bool FindOrderInFlight(time_t& tSent);
// Moves a record left behind into the history as an unconfirmed order of its send time.
bool KeepOrderInFlightInHistory(time_t tSent);
// Writes the order's lines to the history as an unconfirmed order of the given time.
bool WriteUnconfirmedHistory(const CDatabaseCtrl& order, time_t t);
