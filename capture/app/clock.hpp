// The local clock and the date and time texts of the program's logs, shared
// with the library. Tests replace the clock.
#pragma once

#include "calvetor/local_time.hpp"
