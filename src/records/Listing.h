#pragma once
// Records as text for the operator and for other programs: a table, CSV or JSON.
#include <string>
#include <vector>

#include "records/Record.h"

namespace tq::records {

enum class ListFormat { Table, Csv, Json };

// Table: one line per record under a heading, then one indented line per position and the
// message of a record that failed. CSV: a heading, then one row per position (a record
// without positions: one row with the position's columns empty), every field of the record
// on each row. JSON: an array of records, each with its array "positions".
std::string FormatRecords(const std::vector<Record>& records, ListFormat format);

}  // namespace tq::records
