#include "selection/text_import.h"
