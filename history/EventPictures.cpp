#include "history/EventPictures.h"
