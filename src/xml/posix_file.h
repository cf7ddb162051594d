// The XML layer's name for the runtime's file descriptor holder.
#pragma once

#include "automation/posix_file.h"

namespace xml {

using automation::FileDescriptor;

}  // namespace xml
