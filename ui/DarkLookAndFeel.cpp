#include "ui/DarkLookAndFeel.h"
