// The plain-text importer: GBK text of single-choice questions in, bank
// records out. No windows here; the import dialog and the command line share it.
#pragma once

#include "bank/bank_file.h"

#include <cstdint>
#include <string_view>
#include <vector>
