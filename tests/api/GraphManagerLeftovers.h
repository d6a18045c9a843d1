#pragma once

// The event handles one graph manager leaves behind after its last Release: 1 under Wine, 0 on
// Windows. Measured by making one; the cycle tests allow that many per graph they made.
int EventsLeftByAGraphManager();
