/*
 * Keeps process-wide load state: a view pointer, swapped atomically but not owned, a transfer
 * buffer and a progress count.
 */
#include "vadra/image/load_view.h"

#include <atomic>

#include "vadra/image/transfer_buffer.h"

namespace vadra {
namespace {
std::atomic<LoadView*> currentView{nullptr};
}  // namespace

void SetLoadView(LoadView* view) { currentView = view; }
LoadView* GetLoadView() { return currentView; }

uint8_t transferBuffer[kTransferBufferSize];
int32_t progressCount = 0;

}  // namespace vadra
