// The program's reader thread of an open through the engine.
//
// BV2KIPTransferReaderThread reads on a worker thread: it runs the open's
// read (the engine's dispatcher into the transfer log, engine code only)
// and ends by closing the "Please Wait" dialog.  The runner installed into
// formats (InstallEngineOpenRunner) runs that thread under the dialog
// (ProgressRunThreaded): the dialog's loop replays the glyphs the reader
// has finished, shows the file kind and then the glyph count, turns Stop
// into the open's stop, and runs the reader's choice dialogs, which reach
// the UI thread through a command centre while the reader waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "kip/app/progress.h"
#include "kip/formats/engine_open.h"

namespace kip {

class BV2KIPTransferReaderThread : public Utils::ProgressThread {
 public:
  // transfer: the open's read (not owned); path: the file, owned by the
  // caller.
  BV2KIPTransferReaderThread(TransferReadJob* transfer, const char* path, ProgressModel* model,
                             Utils::ProgressController* controller);
  ~BV2KIPTransferReaderThread() override;

  // -5 until the read has run, then the dispatcher's status.
  int32_t GetResult() const { return result_.load(); }
  const char* Path() const { return path_; }

 protected:
  void Run() override;

 private:
  std::atomic<int32_t> result_{-5};
  TransferReadJob* transfer_;
  const char* path_;
};

// Installs the reader thread's runner into formats' open
// (OpenFontThroughEngine) and the notice trail's owner texts; idempotent.
void InstallEngineOpenRunner();
// Takes them out again (formats then runs its own thread and loop).
void RemoveEngineOpenRunner();

}  // namespace kip
