#include "vision/detected_face.h"
