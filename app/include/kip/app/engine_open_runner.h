// The user interface of an open through the engine: while the reader thread
// reads, the calling thread pumps Qt events and shows the progress window
// ("Please Wait"), whose Stop button asks the open to stop.
#pragma once

namespace kip {

// Installs the runner into formats' open (OpenFontThroughEngine); idempotent.
void InstallEngineOpenRunner();
// Takes it out again (formats then waits plainly).
void RemoveEngineOpenRunner();

}  // namespace kip
