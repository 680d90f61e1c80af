/*
 * Renders the file of a tick and keeps the tick beside it.
 */
#include "tools/prepare/producer.h"

#include "tools/test_file/test_file.h"

namespace prepare {

Made FileOfTick(uint32_t tick) {
  Made made;
  made.bytes = test_file::Render(tick);
  made.tick = tick;
  return made;
}

}  // namespace prepare
