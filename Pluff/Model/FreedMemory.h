#pragma once
// The memory a batch of the window frees goes back to the system. The C library keeps what a
// batch's many threads freed for reuse: after thousands of photos, hundreds of megabytes that
// the process no longer uses. Each time the batch work (imports and their thumbnails, size
// estimates, exports) has ended, and after a removal once the work it stopped has ended, that
// memory is handed back (returnFreedMemory, PluffCore/Image/Image.h) on a background worker.
// Any thread.

namespace pluff {

// From now on, freed memory goes back each time the batch work ends. Idempotent.
void returnFreedMemoryAfterBatches();
// After images were removed: freed memory goes back on the next turn of the event loop when no
// batch work runs, else once it has ended.
void returnFreedMemoryAfterRemoval();

} // namespace pluff
