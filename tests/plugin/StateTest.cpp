#include "tests/TestHelpers.h"
