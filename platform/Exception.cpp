#include "platform/Exception.h"

namespace narvo {

void Abort() {
  throw EAbort();
}

} // namespace narvo
