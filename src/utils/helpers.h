#pragma once
// The shared display, audio and CSV helpers in one include.

#include "audio/chime.h"
#include "utils/csv_writer.h"
#include "utils/image_convert.h"
#include "utils/live_time.h"
#include "utils/time_format.h"
