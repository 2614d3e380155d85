#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"

void HCRequestTemporaryFiles::removeAfterFailure(bool keepPartial, bool awaitingCredentials) {
  // A removal that fails fails the request, which comes back here: that turn does nothing.
  if (cleaningUp_) return;
  cleaningUp_ = true;
  // The request has failed already; a failed close only loses the partial file.
  (void)download_.closeFiles();
  removeDownloadFiles(keepPartial);
  if (upload_.madeFile() && !awaitingCredentials) {
    upload_.closeWriteFile();
    removeUploadFiles();
    upload_.setMadeFile(false);
  }
  cleaningUp_ = false;
}
