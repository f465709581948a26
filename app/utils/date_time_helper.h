#pragma once
// OLE Automation dates: days since 1899-12-30 00:00 as a double, the fraction being the time
// of day (for negative values it still counts forward from midnight of that day).
#include "engine/text/date_time.h"

class DateTimeHelper {
 public:
  // Throws std::out_of_range for NaN or a value outside the representable dates.
  static vorta::DateTime FromOADate(double days);
  // Throws std::out_of_range for dates before 0100-01-01 (other than the zero date).
  static double ToOADate(const vorta::DateTime& date);
};
