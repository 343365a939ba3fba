#pragma once

#include <firebird/Interface.h>

#include "core/time/datetime.h"

// Internal to the database layer: Firebird's date and time encodings and TDateTime.
namespace vivi::db::fb {

ISC_DATE EncodeIscDate(TDateTime value);
ISC_TIME EncodeIscTime(TDateTime value);
TDateTime DecodeIscDate(ISC_DATE date);
TDateTime DecodeIscTime(ISC_TIME time);
TDateTime DecodeIscTimestamp(const ISC_TIMESTAMP& stamp);

}  // namespace vivi::db::fb
