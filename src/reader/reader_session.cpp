#include "reader/reader_session.h"
