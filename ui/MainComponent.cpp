#include "ui/MainComponent.h"
