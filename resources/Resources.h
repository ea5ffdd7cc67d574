// The program's resources as the application object hands them to the layer.
#pragma once

#include "platform/ResourceTable.h"

extern const ResourceTable kAppResources;
