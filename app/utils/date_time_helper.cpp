/*
 * Wraps the engine's OLE Automation date conversions, turning their empty result into an exception
 * so that callers receive a plain value.
 */
#include "app/utils/date_time_helper.h"

#include <stdexcept>

vorta::DateTime DateTimeHelper::FromOADate(double days) {
  auto date = vorta::DateTime::FromOADate(days);
  if (!date) throw std::out_of_range("Not a legal OleAut date.");
  return *date;
}

double DateTimeHelper::ToOADate(const vorta::DateTime& date) {
  auto days = date.ToOADate();
  if (!days) throw std::out_of_range("Not a legal OleAut date.");
  return *days;
}
